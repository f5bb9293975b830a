/*
 * Renders the store's HTML by joining strings. Each page function builds its main content,
 * escaping product data and messages on the way, and hands it to storePage, which adds the head,
 * style, header, navigation, note and optional consent popup. Plain notices go through noticePage
 * first. Values meant for scripts take a different path, through scriptStringLiteral, because HTML
 * escaping does not work inside a script element. The functions keep no state, so the same
 * arguments give the same page.
 */
#include "Pages.h"

#include <nlohmann/json.hpp>

namespace merova::store {

namespace {

// The hidden rule needs !important, or a class that sets display would show a hidden element
// again. Stacking runs from the header and navigation at 2, through the consent box at 3, to the
// note at 4, so a note is never covered by the popup. The body's 64px bottom padding keeps content
// clear of the fixed 56px navigation bar.
constexpr std::string_view kStyle = R"css(
*{box-sizing:border-box;margin:0;padding:0}
body{font-family:"Noto Sans CJK KR","Apple SD Gothic Neo",sans-serif;background:#f5f3f0;color:#222;
 padding-bottom:64px;-webkit-text-size-adjust:100%;word-break:keep-all;overflow-wrap:anywhere}
a{color:inherit;text-decoration:none}
.top{position:sticky;top:0;z-index:2;background:#1d1a2f;color:#fff;padding:10px 16px;
 display:flex;align-items:center;justify-content:space-between}
.logo{display:flex;flex-direction:column;line-height:1.2}
.logo strong{font-size:17px;letter-spacing:2px}
.logo span{font-size:11px;color:#d8c9a3}
[hidden]{display:none!important}
.top .icons{display:flex;align-items:center;gap:12px;font-size:13px;color:#d8c9a3}
.top .icons a.login{border:1px solid #d8c9a3;border-radius:12px;padding:3px 10px}
.search{padding:10px 16px;background:#1d1a2f}
.search input{width:100%;border:0;border-radius:18px;padding:8px 14px;font-size:14px}
.chips{display:flex;gap:8px;overflow-x:auto;padding:12px 16px;background:#fff}
.chips a{white-space:nowrap;border:1px solid #ddd;border-radius:14px;padding:5px 12px;font-size:13px}
.banner{margin:12px 16px;border-radius:10px;padding:18px;color:#fff;
 background:linear-gradient(120deg,#5b3f8c,#c2855a)}
.banner h2{font-size:18px;margin-bottom:4px}
.banner p{font-size:12px;opacity:.9}
h3.section{font-size:16px;margin:18px 16px 8px}
.grid{display:grid;grid-template-columns:1fr 1fr;gap:12px;padding:0 16px}
.product{background:#fff;border-radius:10px;overflow:hidden;display:block}
.photo{height:120px;display:flex;align-items:center;justify-content:center;color:#fff;
 font-weight:bold;font-size:22px;letter-spacing:1px}
.info{padding:8px 10px 12px;font-size:13px}
.brand{font-weight:bold;font-size:12px;color:#555}
.name{margin:2px 0 6px;line-height:1.35}
.sale{color:#d7263d;font-weight:bold;margin-right:4px}
.usd{font-weight:bold;font-size:15px}
.krw{color:#777;font-size:12px}
.detail{background:#fff;margin:12px 16px;border-radius:10px;overflow:hidden}
.detail .photo{height:240px;font-size:40px}
.detail .info{font-size:14px;padding:14px 16px 18px}
.detail .name{font-size:18px}
.detail p.desc{color:#555;line-height:1.5;margin:10px 0 14px}
.button{display:block;width:100%;text-align:center;border:0;border-radius:8px;padding:13px;
 font-size:15px;background:#1d1a2f;color:#fff}
.notice{background:#fff;margin:40px 16px;border-radius:10px;padding:32px 20px;text-align:center}
.notice h2{font-size:18px;margin-bottom:8px}
.notice p{color:#666;font-size:14px;margin-bottom:20px;line-height:1.5}
.nav{position:fixed;bottom:0;left:0;right:0;height:56px;background:#fff;border-top:1px solid #ddd;
 display:flex;z-index:2}
.nav a{flex:1;display:flex;align-items:center;justify-content:center;font-size:12px;color:#555}
.nav a.on{color:#1d1a2f;font-weight:bold}
.consent{position:fixed;left:16px;right:16px;bottom:72px;z-index:3;background:#fff;border-radius:10px;
 padding:16px;box-shadow:0 4px 18px rgba(0,0,0,.25);font-size:14px;text-align:center}
.consent button{margin:12px 6px 0;border:0;border-radius:8px;padding:9px 20px;font-size:14px;
 background:#1d1a2f;color:#fff}
.consent button#consent-no{background:#ddd;color:#222}
.note{position:fixed;left:50%;bottom:76px;z-index:4;transform:translate(-50%,8px);width:max-content;
 max-width:calc(100% - 48px);background:rgba(29,26,47,.94);color:#fff;border-radius:20px;padding:10px 18px;
 font-size:14px;line-height:1.4;text-align:center;word-break:keep-all;opacity:0;pointer-events:none;
 transition:opacity .2s,transform .2s}
.note.on{opacity:1;transform:translate(-50%,0)}
.member{margin:12px 16px}
.member h2{font-size:20px;margin:10px 0 4px}
.member .lead{color:#666;font-size:13px;line-height:1.5;margin-bottom:14px}
.card{background:#fff;border-radius:10px;padding:18px 16px}
.field{display:block;font-size:12px;color:#555;margin-bottom:12px}
.field input{display:block;width:100%;margin-top:6px;border:1px solid #ddd;border-radius:8px;padding:11px 12px;
 font-size:15px;background:#fafafa;font-family:inherit}
.check{display:flex;align-items:center;gap:8px;font-size:13px;margin:4px 0 16px}
.check input{width:18px;height:18px;accent-color:#1d1a2f}
.or{display:flex;align-items:center;gap:10px;color:#999;font-size:12px;margin:16px 0}
.or::before,.or::after{content:"";flex:1;height:1px;background:#ddd}
.button.apple{background:#000}
.welcome{text-align:center}
.welcome h3{font-size:18px;margin:4px 0 6px}
.welcome p{color:#666;font-size:13px;line-height:1.5;margin-bottom:16px}
.result{margin-top:14px}
.result h3{font-size:15px;margin-bottom:6px}
.result p{font-size:13px;margin-bottom:8px}
.result pre{background:#f5f3f0;border-radius:8px;padding:10px;font-size:12px;white-space:pre-wrap;
 word-break:break-all;max-height:220px;overflow:auto}
.panel{margin:4px 16px 12px}
.panel h2{font-size:13px;color:#777;margin:18px 4px 8px}
.panel ul{list-style:none;background:#fff;border-radius:10px;overflow:hidden}
.panel li+li{border-top:1px solid #eee}
.panel li a,.panel li button{display:block;width:100%;text-align:left;padding:13px 16px;font-size:14px;
 background:none;border:0;color:inherit;font-family:inherit}
)css";

// A short note near the bottom of the page that goes by itself, as an app's
// toast does: what the store's pages say after an action.
constexpr std::string_view kNote =
    "<div id=\"note\" class=\"note\" role=\"status\" aria-live=\"polite\"></div>\n"
    "<script>function showNote(text) {\n"
    "  var note = document.getElementById('note');\n"
    "  note.textContent = text;\n"
    "  note.classList.add('on');\n"
    "  clearTimeout(note.hideLater);\n"
    "  note.hideLater = setTimeout(function () { note.classList.remove('on'); }, 2400);\n"
    "}</script>\n";

// The push-consent popup the shell asks for after the first finished page.
// Its buttons answer through the alert texts the shell reads. A preset answer
// waits until the push-messaging service knows a device, as a person would
// answer once the app has settled; it gives up waiting after about 30 s.
constexpr std::string_view kConsentScriptHead = R"js(<script id="merova-push-consent">
var presetConsent = )js";

// Starts with the semicolon that ends the presetConsent assignment. The poll asks up to 150 times
// with 200 ms between tries, which gives the 30 seconds, and a failed fetch counts as no device
// known yet. When the tries run out the answer is given all the same. With 'ask' the box waits for
// a click; 'agree' answers yes, and any other preset answers no. The 'shown' or 'missing' result
// goes back to whoever called the function.
constexpr std::string_view kConsentScriptTail = R"js(;
function whenDeviceKnown(then) {
  var tries = 0;
  (function ask() {
    fetch('/admin/push/devices', {cache: 'no-store'})
      .then(function (r) { return r.json(); })
      .then(function (d) { return Object.keys(d).length > 0; }, function () { return false; })
      .then(function (known) { if (known || ++tries >= 150) then(); else setTimeout(ask, 200); });
  })();
}
function answerConsent(yes) {
  document.getElementById('push-consent').hidden = true;
  alert(yes ? 'tarneth.PushOk' : 'tarneth.PushNo');
}
function pushConfirmPopupCall() {
  var box = document.getElementById('push-consent');
  if (!box) return 'missing';
  box.hidden = false;
  if (presetConsent !== 'ask') whenDeviceKnown(function () { answerConsent(presetConsent === 'agree'); });
  return 'shown';
}
</script>
)js";

// Starts hidden and appears only through pushConfirmPopupCall. Its buttons call answerConsent, so
// the box is of use only together with the script that consentPopup puts after it.
constexpr std::string_view kConsentBox =
    "<div id=\"push-consent\" class=\"consent\" hidden><p>혜택 알림을 받으시겠습니까?</p>"
    "<button id=\"consent-yes\" type=\"button\" onclick=\"answerConsent(true)\">동의</button>"
    "<button id=\"consent-no\" type=\"button\" onclick=\"answerConsent(false)\">거부</button></div>\n";

// Takes the first character of the first two words: "LUMIERE DE SEL" gives "LD" and "HANBIT" gives
// "H". It copies single bytes, which suits the catalogue's ASCII brand names; a multi-byte letter
// would be cut apart.
std::string initials(const std::string& brand) {
  std::string out;
  bool atWordStart = true;
  for (const char c : brand) {
    if (c == ' ') {
      atWordStart = true;
    } else if (atWordStart && out.size() < 2) {
      out.push_back(c);
      atWordStart = false;
    }
  }
  return out;
}

// Both amounts start from the discounted cents, so dollars and won agree. For 12800 cents at 15%
// off the block shows 15%, $108.80 and 146,880원. Without a discount the percentage is left out
// rather than shown as 0%.
std::string priceBlock(const Product& product) {
  const unsigned cents = discountedCents(product);
  std::string html;
  if (product.discountPercent > 0)
    html += "<span class=\"sale\">" + std::to_string(product.discountPercent) + "%</span>";
  html += "<span class=\"usd\">" + formatUsd(cents) + "</span>";
  html += "<div class=\"krw\">약 " + formatKrw(wonFromCents(cents)) + "</div>";
  return html;
}

std::string photo(const Product& product) {
  return "<div class=\"photo\" style=\"background:" + escapeHtml(product.swatch) + "\">" +
         escapeHtml(initials(product.brand)) + "</div>";
}

// Escapes the heading and message itself but passes the title on as it is, because storePage
// escapes that one and doing it twice would show entities to the reader.
std::string noticePage(std::string_view title, std::string_view heading, std::string_view message) {
  std::string main = "<main class=\"notice\"><h2>" + escapeHtml(heading) + "</h2><p>" + escapeHtml(message) +
                     "</p><a class=\"button\" href=\"" + std::string(kHomePath) + "\">홈으로</a></main>\n";
  return storePage(title, "", main);
}

}  // namespace

// Only the title is escaped here. The main content and script go in as raw markup, so callers must
// have escaped any data inside them.
std::string storePage(std::string_view title, std::string_view activeNav, const std::string& main,
                      const std::string& script, std::optional<std::string_view> consent) {
  // Key, address and label are inserted unescaped, which holds as long as they are constants from
  // this function. An empty activeNav equals none of the keys, so no entry is highlighted.
  auto navItem = [&](std::string_view key, std::string_view href, std::string_view label) {
    std::string item = "<a href=\"";
    item += href;
    item += "\"";
    if (key == activeNav) item += " class=\"on\"";
    item += ">";
    item += label;
    item += "</a>";
    return item;
  };
  const std::string home(kHomePath);

  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  page += "<title>" + escapeHtml(title) + " | 메로바 면세점</title>\n";
  page += "<style>";
  page += kStyle;
  page += "</style>\n</head>\n<body>\n";
  page += "<header class=\"top\"><a class=\"logo\" href=\"" + home +
          "\"><strong>MEROVA DUTY FREE</strong><span>메로바 면세점</span></a>"
          "<span class=\"icons\"><a href=\"" + home + "#search\">검색</a><a id=\"header-login\" class=\"login\" href=\"" +
          std::string(kLoginPath) + "\">로그인</a></span></header>\n";
  page += main;
  page += "<nav class=\"nav\">";
  // The fragments must match element ids on the home page: categories, best and my. From any other
  // page these links load the home page first.
  page += navItem("home", home, "홈");
  page += navItem("category", home + "#categories", "카테고리");
  page += navItem("event", home + "#best", "혜택");
  page += navItem("my", home + "#my", "마이");
  page += "</nav>\n";
  // Placed ahead of the page's own script so that showNote is already defined when that script
  // runs.
  page += kNote;
  // Without a value the page has neither the box nor pushConfirmPopupCall, which is different from
  // passing "ask", where the popup exists and waits for a person.
  if (consent) page += consentPopup(*consent);
  page += script;
  page += "</body>\n</html>\n";
  return page;
}

// The answer lands between the two script halves as a quoted literal, so "agree" yields var
// presetConsent = "agree"; in the page. The box comes before the script in the markup.
std::string consentPopup(std::string_view answer) {
  return std::string(kConsentBox) + std::string(kConsentScriptHead) + scriptStringLiteral(answer) +
         std::string(kConsentScriptTail);
}

// The id goes into the path without percent-encoding, which the catalogue's digit-only ids do not
// need.
std::string productPath(const Product& product) { return std::string(kHomePath) + "/product/" + product.id; }

// Covers both kinds of quote, so the result fits element text and quoted attribute values alike.
// Going through the input once means the ampersand of an inserted entity is not escaped again.
// Korean text passes through unchanged, since no byte of a multi-byte UTF-8 character equals one
// of these ASCII characters.
std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Returns the literal with its surrounding quotes, so callers must not add their own. The JSON
// serializer takes care of quotes, backslashes and control characters, and throws if the text is
// not valid UTF-8.
std::string scriptStringLiteral(std::string_view text) {
  const std::string quoted = nlohmann::json(std::string(text)).dump();
  std::string out;
  out.reserve(quoted.size());
  // "</script>" or "<!--" inside the literal would end or confuse the script element.
  for (const char c : quoted) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string homePage(std::span<const Product> products, const std::optional<std::string>& autoNavigate,
                     std::string_view consent) {
  std::string main;
  main +=
      "<div class=\"search\" id=\"search\"><input type=\"search\" placeholder=\"브랜드, 상품을 검색하세요\"></div>\n";
  main += "<div class=\"chips\" id=\"categories\">";
  // A fixed list of labels, not derived from the products, so it can name categories that have no
  // product. Each chip leads to the same product section.
  for (const char* category : {"스킨케어", "향수", "주류", "패션", "전자", "식품"})
    main += "<a href=\"#best\">" + std::string(category) + "</a>";
  main += "</div>\n";
  main +=
      "<section class=\"banner\"><h2>온라인 단독 최대 25% 할인</h2>"
      "<p>출국 60일 전부터 구매하고 공항 인도장에서 받으세요.</p></section>\n";
  main += "<h3 class=\"section\" id=\"best\">베스트 상품</h3>\n<div class=\"grid\">\n";
  // Products appear in the order of the span. The whole card is the link, and data-product-id lets
  // a script or test find a card without relying on its text.
  for (const Product& product : products) {
    main += "<a class=\"product\" href=\"" + productPath(product) + "\" data-product-id=\"" + escapeHtml(product.id) +
            "\">" + photo(product) + "<div class=\"info\"><div class=\"brand\">" + escapeHtml(product.brand) +
            "</div><div class=\"name\">" + escapeHtml(product.name) + "</div>" + priceBlock(product) + "</div></a>\n";
  }
  main += "</div>\n<h3 class=\"section\" id=\"my\">마이 메로바</h3>\n";
  main += "<main class=\"notice\" style=\"margin-top:0\"><p>로그인하고 회원 전용 혜택을 받아 보세요.</p>"
          "<a id=\"member-login\" class=\"button\" href=\"" +
          std::string(kLoginPath) + "\">로그인</a></main>\n";

  std::string script;
  // The address goes through scriptStringLiteral because it sits inside a script. The jump comes
  // 300 ms after the load event, so the home page has finished loading before it is left.
  if (autoNavigate) {
    // Lets end-to-end tests exercise a navigation the page itself starts.
    script =
        "<script id=\"merova-auto-navigate\">window.addEventListener('load', function () {"
        " setTimeout(function () { location.href = " +
        scriptStringLiteral(*autoNavigate) + "; }, 300); });</script>\n";
  }
  return storePage("홈", "home", main, script, consent);
}

// The cart button only shows a note through showNote, which storePage puts in every page; nothing
// is sent to the server. No navigation entry is highlighted, and no extra script is passed.
std::string productPage(const Product& product, std::string_view consent) {
  std::string main = "<main class=\"detail\" data-product-id=\"" + escapeHtml(product.id) + "\">" + photo(product) +
                     "<div class=\"info\"><div class=\"brand\">" + escapeHtml(product.brand) + " · " +
                     escapeHtml(product.category) + "</div><h2 class=\"name\">" + escapeHtml(product.name) + "</h2>" +
                     priceBlock(product) + "<p class=\"desc\">" + escapeHtml(product.description) + "</p>" +
                     "<button id=\"add-to-cart\" class=\"button\" type=\"button\" "
                     "onclick=\"showNote('장바구니에 상품을 담았습니다')\">장바구니 담기</button></div></main>\n";
  return storePage(product.name, "", main, {}, consent);
}

std::string logoutPage() {
  return noticePage("로그아웃", "로그아웃되었습니다",
                    "이용해 주셔서 감사합니다. 다시 로그인하면 회원 혜택을 받을 수 있습니다.");
}

// Builds one link of a chain of pages that move on by themselves. With last = 3, page 1 leads to
// /hop/2/3 and that to /hop/3/3, which has no script and ends the chain. A hop beyond last ends it
// too, so the chain cannot run on.
std::string hopPage(unsigned hop, unsigned last) {
  std::string script;
  // The address is made of a constant and two numbers, so it can stand in plain quotes without
  // scriptStringLiteral. The 20 ms delay starts at the load event, so each page finishes loading
  // before the next is requested.
  if (hop < last)
    script = "<script>window.addEventListener('load', function () { setTimeout(function () { location.href = '" +
             std::string(kHomePath) + "/hop/" + std::to_string(hop + 1) + "/" + std::to_string(last) +
             "'; }, 20); });</script>\n";
  // Passes no consent value, which keeps the popup out of these short-lived pages.
  return storePage("페이지 " + std::to_string(hop), "home",
                   "<main class=\"notice\"><p>" + std::to_string(hop) + " / " + std::to_string(last) + "</p></main>\n",
                   script, std::nullopt);
}

std::string notFoundPage() {
  return noticePage("페이지 없음", "페이지를 찾을 수 없습니다", "주소가 바뀌었거나 판매가 끝난 상품일 수 있습니다.");
}

// The status appears only as text in the heading; the caller must set the same number on the
// response it sends. The message may hold any text, since noticePage escapes it.
std::string errorPage(unsigned status, std::string_view message) {
  return noticePage("오류", "요청을 처리할 수 없습니다 (" + std::to_string(status) + ")", message);
}

}  // namespace merova::store
