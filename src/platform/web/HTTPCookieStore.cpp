/*
 * Looks up the cookie store of the installed backend, which must exist before the call.
 */
#include "platform/web/HTTPCookieStore.h"

#include <cassert>

#include "platform/ui/UiBackend.h"

namespace platform::web {

HTTPCookieStore& httpCookieStore(WebsiteDataStore store) {
  ui::UiBackend* b = ui::backend();
  assert(b && "a cookie store needs a backend");
  return b->httpCookieStore(store);
}

}  // namespace platform::web
