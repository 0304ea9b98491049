// What the demo site's interaction pages share beyond site/site_page.h.
#pragma once

#include <cstdint>

#include "framework/sql.h"
#include "host/serve/pages.h"
#include "site/pages.h"
#include "site/site_page.h"

namespace zurvafun::site::interaction_pages {

// Registers the party pages (pages_party.cpp).
void registerPartyPages(serve::PageRegistry& pages);

// The parties member `member` organised: id, title and time of each, the
// latest first; the first `most` of them, or every one (0).
sql::Statement organisedPartiesSelect(std::int32_t member, long most = 0);

// The party panel's photo pages, which it links under the names of the
// member's photo pages with the party's number ("upload.asp?partyid=N",
// "userphoto.asp?partyid=N"): the upload, and the frame of the photos.
void partyPhotoUpload(serve::PageContext& p);
void partyPhotos(serve::PageContext& p);

}  // namespace zurvafun::site::interaction_pages
