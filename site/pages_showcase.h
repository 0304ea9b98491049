// The showcase list of the demo site: the application value zurva_myshow that
// the showcase widget reads, built from the members whose showcase days are
// running (a real site's administration pages keep it; the demo site rebuilds
// it from the database).
#pragma once

#include <string>

#include "host/serve/pages.h"

namespace zurvafun::db {
class Connection;
}

namespace zurvafun::site {

// The list text: ",entry,entry..." with the members whose showcase period is
// running today (the latest started first, at most 200; read from the newest
// on, not every member's), each as
// id@sex@agefrom-ageto@userdata@nickname@grade@trust@pay@field@smallphoto@ifphotolook.
// Members whose values would break the list (a "," or "@") are left out.
std::string buildShowcaseList(db::Connection& conn);

// Keeps the application value up to date: a page rebuilds it itself the
// first time, on another day, or at once with `now` (only one page at a
// time); a value older than a minute is made afresh on the rebuild thread
// (framework/copies/rebuilds.h), and a later page puts it in place.
void refreshShowcaseList(serve::PageContext& p, bool now = false);

// For a change the list need not show at once (a purchase, whose days show
// from the next day on): the list is made afresh on the rebuild thread, and
// the next page puts it in place; the request does not wait for it.
void refreshShowcaseListLater(serve::PageContext& p);

}  // namespace zurvafun::site
