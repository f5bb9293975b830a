/*
 * Serves two constant HTML pages whose scripts act on the query string in the browser. The routes
 * never look at the request, so the parameters have no effect on what the server sends.
 */
#include "FramePages.h"

#include "Http.h"

namespace merova::store {
namespace {

// The query is read by the page itself: the server serves one fixed page.
constexpr std::string_view kFramesPage = R"html(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>제휴 | 메로바 면세점</title></head>
<body><h1>제휴</h1>
<script>
function web(address) {
  if (!address) return null;
  try {
    var url = new URL(address, location.href);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
  } catch (e) { return null; }
}
var q = new URLSearchParams(location.search);
var src = web(q.get('src')), go = web(q.get('go'));
// Made with its address: an empty frame would first load about:blank.
if (src) {
  var frame = document.createElement('iframe');
  frame.width = 320;
  frame.height = 200;
  frame.src = src;
  document.body.appendChild(frame);
}
if (go) addEventListener('load', function () { location.href = go; });
</script></body></html>
)html";

// Everything waits for the load event. Each alert blocks the script until it is dismissed, which
// keeps the texts in order and puts the visit after the last one. A frame without an address gets
// its about:blank window as soon as it is appended, so contentWindow can be used on the next line.
constexpr std::string_view kAlertsPage = R"html(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8"><title>알림 | 메로바 면세점</title></head>
<body><h1>알림</h1>
<script>
addEventListener('load', function () {
  var q = new URLSearchParams(location.search);
  var target = window;
  if (q.get('from') === 'blank') {
    var blank = document.createElement('iframe');
    document.body.appendChild(blank);
    target = blank.contentWindow;
  }
  q.getAll('say').forEach(function (text) { target.alert(text); });
  var visit = q.get('visit');
  if (visit) target.location.href = visit;
});
</script></body></html>
)html";

}  // namespace

// Each response gets its own string copy of the page, while the constants stay shared.
void addFrameRoutes(Router& router) {
  router.add("GET", kFramesPath, [](const Request&) { return htmlResponse(200, std::string(kFramesPage)); });
  router.add("GET", kAlertsPath, [](const Request&) { return htmlResponse(200, std::string(kAlertsPage)); });
}

}  // namespace merova::store
