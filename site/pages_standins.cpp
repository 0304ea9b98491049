// Stand-ins for the site's own pages that the component's output links to
// and that lie outside this demo: the verification levels (a short note in
// the window the cards open).
#include <string>

#include "framework/zurva.h"
#include "site/pages.h"
#include "site/site_page.h"

namespace zurvafun::site {

void registerStandInPages(serve::PageRegistry& pages) {
  pages.add(
      "/xjrz.asp",
      standIn(
          "身份验证等级",
          "会员每通过一项资料验证（注册验证、相册照片、身份证、学历证等），身份验证等级加一钻。"));
}

}  // namespace zurvafun::site
