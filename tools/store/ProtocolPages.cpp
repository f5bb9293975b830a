/*
 * Builds three store pages and registers five routes for trying a shell's page protocol by hand or
 * by URL. Every page passes through page(), which joins its content with a shared script that
 * reads the query string, acts on elements by id and defines report(). What the user or the script
 * does then comes back as requests: dialog results as queries on kAnswerPath, the remember choice
 * as a POST to kRememberPath. The route handlers keep no state of their own; they build the page
 * anew from the settings on each request.
 */
#include "ProtocolPages.h"

#include "Http.h"
#include "AppleIdProvider.h"
#include "Pages.h"

namespace merova::store {
namespace {

// "?run=a,b" acts as a user would, one element after another; "?remember=1"
// ticks the box; "?cover=id" spreads an element over the whole page, so that a
// real click anywhere hits it (what only a person may do, such as opening a
// window, needs one); "?wait=device" holds the run until the push-messaging service
// knows a device, so that what the run triggers there finds it registered.
constexpr std::string_view kPageScript = R"js(
<script>
window.addEventListener('load', function () {
  var q = new URLSearchParams(location.search);
  var box = document.getElementById('remember');
  if (box && q.get('remember') === '1') box.checked = true;
  var cover = document.getElementById(q.get('cover') || '');
  if (cover) cover.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:99;display:block';
  var ids = (q.get('run') || '').split(',').filter(function (s) { return s; });
  var run = function () {
    ids.forEach(function (id, i) {
      setTimeout(function () {
        var el = document.getElementById(id);
        if (!el) return;
        if (el.tagName === 'FORM') el.requestSubmit(); else el.click();
      }, 300 * (i + 1));
    });
  };
  if (q.get('wait') === 'device') whenDeviceKnown(run); else run();
});
function report(name, value) {
  fetch(')js";

// Goes on inside the string literal that kPageScript leaves open at fetch(', so the two halves are
// valid script only with a path between them. With kAnswerPath there, report('confirm', true)
// requests /estore/kr/ko/protocol/answer?confirm=true. The value is made a string and URL-encoded,
// so spaces or Korean text from a prompt stay in one query value.
constexpr std::string_view kPageScriptTail = R"js(?' + name + '=' + encodeURIComponent(String(value)));
}
</script>
)js";

// A store page with the acting script; `main` is the page's own content.
std::string page(std::string_view title, std::string_view consent, const std::string& main,
                 const std::string& script = {}) {
  // Element ids are the contract with the query string: ?run=remember,login clicks the box after
  // 300 ms and submits the form after 600 ms. An id the page lacks is skipped but still uses up
  // its 300 ms slot. Forms go through requestSubmit() because submit() would bypass the onsubmit
  // handler that does the hand-over.
  const std::string acting = std::string(kPageScript) + std::string(kAnswerPath) + std::string(kPageScriptTail);
  // The acting script goes first, so report() is defined before the page's own script is parsed.
  // The run itself starts at the load event, when both scripts are in place.
  return storePage(title, "", main, acting + script, consent);
}

// Makes one list item. The href and label are escaped here, while id and extra are written as
// given, so callers must pass fixed text that is valid in a tag. The id is also the name that
// ?run= and ?cover= use.
std::string link(std::string_view id, std::string_view href, std::string_view label, std::string_view extra = {}) {
  std::string a = "<li><a id=\"";
  a += id;
  a += "\" href=\"" + escapeHtml(href) + "\"";
  // The extra text is a complete attribute with its own quotes, such as target="_blank"; the space
  // keeps it apart from the href.
  if (!extra.empty()) a += " " + std::string(extra);
  a += ">" + escapeHtml(label) + "</a></li>\n";
  return a;
}

std::string button(std::string_view id, std::string_view onclick, std::string_view label) {
  // The handler is script inside a double-quoted attribute, so it is escaped as HTML; the browser
  // turns character references back before it compiles the handler, and the quotes in the script
  // survive.
  return "<li><button id=\"" + std::string(id) + "\" onclick=\"" + escapeHtml(onclick) + "\">" + escapeHtml(label) +
         "</button></li>\n";
}

}  // namespace

// Lays out three groups: addresses meant to open outside, app commands, and dialogs. Renaming an
// id breaks any URL that drives the page with it, for example ?run=plain-alert,confirm.
std::string protocolPage(std::string_view consent) {
  const std::string home(kHomePath);
  std::string body = "<main class=\"panel\"><h2>밖으로 여는 주소</h2><ul>\n";
  body += link("app-store", "https://apps.apple.com/kr/app/merova-duty-free/id1000000000", "App Store");
  body += link("desktop", home + "?uiel=Desktop", "PC 버전");
  body += link("outbrws", "https://www.example.com/notice?outbrws=Y", "브라우저로 열기");
  body += link("external", "merovaostan.external:https://www.example.com/event", "외부 링크");
  body += link("tel", "tel:0212345678", "전화");
  body += link("mailto", "mailto:help@merova.example", "메일");
  body += "</ul><h2>앱 명령</h2><ul>\n";
  body += link("set-uid", "merovaostan://setUID", "스플래시 닫기");
  body += link("push-setting", "merovaostan://showPushSettingView", "알림 설정");
  // Carries a query, unlike the login page's link to the same command, so both forms of the
  // command can be tried.
  body += link("apple-login", "merovaostan://loginAppleID?from=protocol", "Apple로 로그인");
  body += link("cn-app", home + "/cn?goToCnApp", "중국어 앱");
  body += link("legacy-home", home + "/?uiel=Mobile", "예전 홈 주소");
  // Opens a new window, which a browser may refuse to a scripted click; ?cover=blank spreads this
  // link over the page so that a real click lands on it.
  body += link("blank", home + "/product/10001", "새 창 링크", "target=\"_blank\"");
  body += link("logout", std::string(kLogoutSuccessPath), "로그아웃");
  body += "</ul><h2>대화 상자</h2><ul>\n";
  // alert() blocks until it is closed, so the report that follows is sent only after the dialog
  // has gone.
  body += button("plain-alert", "alert('재고가 없습니다'); report('alert', 'done')", "알림");
  body += button("push-ok", "alert('tarneth.PushOk')", "알림 동의");
  body += button("push-no", "alert('tarneth.PushNo')", "알림 거부");
  // The report carries the user's choice as confirm=true or confirm=false.
  body += button("confirm", "report('confirm', confirm('장바구니를 비울까요?'))", "확인 창");
  // A cancelled prompt gives null, which report() sends as the text prompt=null; accepting it
  // unchanged sends the default text, URL-encoded.
  body += button("prompt", "report('prompt', prompt('쿠폰 번호', '기본값'))", "입력 창");
  body += "</ul></main>\n";
  return page("페이지 프로토콜", consent, body);
}

// The page has three areas that its script swaps: the form, the welcome card and the Apple result.
// A form sign-in makes no check of the member; it hands the typed values over in an alert and then
// shows the welcome card.
std::string loginPage(std::string_view consent) {
  const std::string home(kHomePath);
  // The welcome and result cards start hidden, and the script finds them by id, so the ids here
  // and in the script must change together. The fields are filled in beforehand, so ?run=login
  // works without typing.
  std::string body =
      "<main class=\"member\"><h2>로그인</h2>\n"
      "<div id=\"login-area\"><p class=\"lead\">메로바 회원으로 로그인하고 회원 전용 할인과 적립 혜택을 받으세요.</p>"
      "<form id=\"login\" class=\"card\" onsubmit=\"return handOver()\">"
      "<label class=\"field\">아이디 <input id=\"user-id\" name=\"userId\" value=\"merova01\"></label>"
      "<label class=\"field\">회원번호 <input id=\"member-id\" name=\"memberId\" value=\"12345\"></label>"
      "<label class=\"check\"><input id=\"remember\" type=\"checkbox\"> 로그인 상태 유지</label>"
      "<button id=\"sign-in\" class=\"button\" type=\"submit\">로그인</button></form>\n"
      "<div class=\"or\">또는</div>"
      "<a id=\"apple-login\" class=\"button apple\" href=\"merovaostan://loginAppleID\">Apple로 로그인</a></div>\n"
      "<div id=\"welcome\" class=\"card welcome\" hidden><h3><span id=\"welcome-name\"></span>님, 환영합니다</h3>"
      "<p>로그인되었습니다. 회원 전용 혜택으로 쇼핑을 이어 가세요.</p>"
      "<a class=\"button\" href=\"" + home + "\">쇼핑 계속하기</a></div>\n"
      "<div id=\"apple-result\" class=\"card result\" hidden><h3>Apple ID</h3><p>code <b id=\"apple-code\"></b></p>"
      "<pre id=\"apple-body\"></pre></div></main>\n";
  // handOver() returns false to keep the browser from submitting the form and leaving the page.
  // With the first values the alert text ends in "userId":"merova01","memberId":12345, the id
  // being a number and not a string. Both outcomes of the remember request lead to handed, so a
  // failed request delays the hand-over but does not stop it. In appleIDLogin the local variable
  // report hides the page-wide function of that name, so report() cannot be called there.
  std::string script =
      "<script>function handOver() {\n"
      "  var member = {userName: '메로바 회원', userId: document.getElementById('user-id').value,\n"
      "                memberId: Number(document.getElementById('member-id').value)};\n"
      "  var handed = function () {\n"
      "    alert('getUserInfoForOstanPromotion:' + JSON.stringify(member));\n"
      "    report('login', 'handed');\n"
      "    welcome(member.userId);\n"
      "  };\n"
      // The server's answer sets the cookie, so the cookie store has it
      // before the hand-over; one set from script could still be on its way.
      "  if (document.getElementById('remember').checked)\n"
      "    fetch('" + std::string(kRememberPath) + "', {method: 'POST'}).then(handed, handed);\n"
      "  else handed();\n"
      "  return false;\n"
      "}\n"
      // Once the member is handed over, the page says so in place of the form.
      "function welcome(name) {\n"
      "  document.getElementById('login-area').hidden = true;\n"
      "  document.getElementById('welcome-name').textContent = name;\n"
      "  document.getElementById('welcome').hidden = false;\n"
      "  showNote('로그인되었습니다');\n"
      "}\n"
      // The shell answers a sign-in with Apple here: the code, and on success the body.
      "window.appConnection = window.appConnection || {};\n"
      "appConnection.appleIDLogin = function (code, body) {\n"
      "  document.getElementById('apple-result').hidden = false;\n"
      "  document.getElementById('apple-code').textContent = String(code);\n"
      "  document.getElementById('apple-body').textContent = body === undefined ? '' : JSON.stringify(body, null, 1);\n"
      "  var signedIn = String(code) === '200';\n"
      "  document.getElementById('login-area').hidden = signedIn;\n"
      "  document.getElementById('apple-result').scrollIntoView({block: 'nearest'});\n"
      "  showNote(signedIn ? 'Apple ID로 로그인되었습니다' : 'Apple로 로그인하지 못했습니다 (' + code + ')');\n"
      "  var report = {code: String(code)};\n"
      "  if (body !== undefined) report.body = body;\n"
      "  fetch('" + std::string(kAppleLoginReportPath) + "', {method: 'POST', headers: {'Content-Type': 'application/json'},\n"
      "                                body: JSON.stringify(report)});\n"
      "};\n"
      "</script>\n";
  return page("로그인", consent, body, script);
}

std::string logoutSuccessPage(std::string_view consent) {
  return page("로그아웃", consent,
              "<main class=\"notice\"><h2 id=\"logged-out\">로그아웃되었습니다.</h2>"
              "<p>이용해 주셔서 감사합니다.</p><a class=\"button\" href=\"" +
                  std::string(kLoginPath) + "\">다시 로그인</a></main>\n");
}

// The handlers hold settings by reference, so it must outlive the router. They read pushConsent on
// each request, and a changed value shows on the next page load.
void addProtocolRoutes(Router& router, const Settings& settings) {
  router.add("GET", kProtocolPath,
             [&settings](const Request&) { return htmlResponse(200, protocolPage(settings.pushConsent)); });
  router.add("GET", kLoginPath,
             [&settings](const Request&) { return htmlResponse(200, loginPage(settings.pushConsent)); });
  // The 204 keeps the browser on the login page while the cookie is stored. Max-Age is in seconds:
  // 2592000 is 30 days, so the cookie outlives the browser session, and Path=/ has it sent for
  // every path of the host.
  router.add("POST", kRememberPath, [](const Request&) {
    Response r = emptyResponse(204);
    r.headers.emplace_back("Set-Cookie", "merovadfsKRRM=1; Path=/; Max-Age=2592000");
    return r;
  });
  router.add("GET", kLogoutSuccessPath,
             [&settings](const Request&) { return htmlResponse(200, logoutSuccessPage(settings.pushConsent)); });
  // The handler ignores the query, since the report has done its work once the request is logged;
  // 204 tells the page's fetch that there is no body.
  router.add("GET", kAnswerPath, [](const Request&) {
    Response r;
    r.status = 204;
    return r;
  });
}

}  // namespace merova::store
