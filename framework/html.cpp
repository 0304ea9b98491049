/*
 * Fills fragments that were parsed at compile time with slot values, giving Html. A Value holds
 * either trusted text, written as it stands, or member text, escaped for the slot's context (HTML
 * or a JavaScript string). Fragment::appendTo makes two passes: the first matches each slot piece
 * to a given value by name, checks that every value was used and sums the sizes; the second writes
 * the pieces in order. Value's copy constructor keeps a copy's view on its own storage.
 */
#include "framework/html.h"

#include "framework/escape.h"

namespace zurvafun::html {

Html trusted(std::string text) { return Html(std::move(text)); }

Html escaped(std::string_view text) { return trusted(htmlEscape(text)); }

// A zero or negative count gives an empty Html instead of a huge size_t.
Html blanks(int count) { return trusted(std::string(std::size_t(count > 0 ? count : 0), ' ')); }

// When the text is owned, view_ must point into this object's owned_; pointing at other's string
// would dangle once other is gone.
Value::Value(const Value& other)
    : owned_(other.owned_),
      view_(other.ownsText_ ? std::string_view(owned_) : other.view_),
      trusted_(other.trusted_),
      ownsText_(other.ownsText_) {}

void Value::appendTo(std::string& out, Context context) const {
  if (trusted_) {
    out += view_;
  } else if (context == Context::Js) {
    out += jsEscape(view_);
  } else {
    appendHtmlEscaped(out, view_);
  }
}

Html Fragment::operator()(std::initializer_list<Slot> slots) const {
  std::string out;
  appendTo(out, slots);
  return trusted(std::move(out));
}

void Fragment::appendTo(std::string& out, std::initializer_list<Slot> slots) const {
  // Every slot given must be used, and every slot of the fragment filled.
  constexpr std::size_t kMaxSlots = 64;
  if (slots.size() > kMaxSlots) throw FragmentError("fragment: too many slot values");
  // Indexed by a value's position in `slots`, which the check above keeps within 64.
  bool used[kMaxSlots] = {};
  const Slot* bySlot[kMaxPieces] = {};
  std::size_t size = out.size() + fixedSize_;
  // With a name given twice, the first entry matches every time and the second stays unused, so
  // the check below throws for it.
  for (int i = 0; i < size_; ++i) {
    const Piece& piece = pieces_[i];
    if (piece.kind != Kind::Slot) continue;
    std::size_t index = 0;
    for (const Slot& slot : slots) {
      if (slot.name == piece.text) break;
      ++index;
    }
    if (index == slots.size())
      throw FragmentError("fragment: slot \"" + std::string(piece.text) + "\" not filled");
    used[index] = true;
    bySlot[i] = slots.begin() + index;
    size += bySlot[i]->value.size();
  }
  std::size_t index = 0;
  for (const Slot& slot : slots) {
    if (!used[index++])
      throw FragmentError("fragment: no slot \"" + std::string(slot.name) + "\"");
  }

  // A lower bound of the final length (existing output + fixed text + raw slot text); escaping can
  // still grow it.
  out.reserve(size);
  for (int i = 0; i < size_; ++i) {
    const Piece& piece = pieces_[i];
    switch (piece.kind) {
      case Kind::Text:
        out += piece.text;
        break;
      case Kind::Blanks:
        out.append(std::size_t(piece.count), ' ');
        break;
      case Kind::Slot:
        bySlot[i]->value.appendTo(out, piece.context);
        break;
    }
  }
}

}  // namespace zurvafun::html
