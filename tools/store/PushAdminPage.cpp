/*
 * Holds a self-contained admin page whose script talks to two endpoints: /admin/push/devices for
 * the list and /admin/push/send for messages. The form and the row buttons share send(), which
 * merges the current message with one target: a typed token, all devices when that field is blank,
 * or a row's deviceId. The status and body of the answer are then shown, and the list is fetched
 * again. The list also reloads every 5 seconds, and a failed fetch or unreadable JSON leaves the
 * old rows in place.
 */
#include "PushAdminPage.h"

namespace merova::store {

namespace {

// Everything goes through fetch with JSON, so it passes the admin guard; what
// the service sends back is put in as text, never as markup.
constexpr std::string_view kPage = R"html(<!DOCTYPE html>
<html lang="ko"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>푸시 보내기 · merova-store</title>
<style>
*{box-sizing:border-box;margin:0;padding:0}
[hidden]{display:none!important}
body{font-family:"Noto Sans CJK KR","Apple SD Gothic Neo",sans-serif;background:#f5f3f0;color:#222;font-size:14px;
 word-break:keep-all}
.top{background:#1d1a2f;color:#fff;padding:12px 20px;display:flex;align-items:baseline;gap:12px}
.top strong{font-size:16px;letter-spacing:2px}
.top span{font-size:12px;color:#d8c9a3}
main{max-width:46em;margin:0 auto;padding:8px 16px 32px}
h2{font-size:13px;color:#777;margin:18px 4px 8px;display:flex;align-items:center;justify-content:space-between}
.card{background:#fff;border-radius:10px;padding:16px}
label{display:block;font-size:12px;color:#555;margin:0 0 4px}
input,textarea{display:block;width:100%;margin-bottom:12px;border:1px solid #ddd;border-radius:8px;padding:9px 11px;
 font:inherit;background:#fafafa}
button{border:0;border-radius:8px;padding:9px 18px;font:inherit;background:#1d1a2f;color:#fff;cursor:pointer}
button:disabled{background:#ccc;cursor:default}
button.small{padding:6px 12px;font-size:13px}
button.light{background:#fff;color:#1d1a2f;border:1px solid #1d1a2f}
.hint{font-size:12px;color:#888;margin:-6px 0 12px}
.devices{list-style:none;padding:0}
.device{display:flex;align-items:center;gap:12px;padding:12px 16px}
.device+.device{border-top:1px solid #eee}
.device .who{flex:1;min-width:0}
.device .id{font-weight:bold;overflow-wrap:anywhere}
.device .token{font-family:monospace;font-size:12px;color:#666;overflow-wrap:anywhere}
.flags{margin-top:4px;display:flex;flex-wrap:wrap;gap:4px}
.flag{font-size:11px;border-radius:9px;padding:1px 8px;background:#eee;color:#777}
.flag.on{background:#e6e0f3;color:#3d2a6b}
.empty{padding:16px;color:#888;text-align:center}
#out{background:#1d1a2f;color:#e9e4f5;border-radius:10px;padding:12px 14px;font-size:12px;line-height:1.45;
 white-space:pre-wrap;overflow-wrap:anywhere;max-height:20em;overflow:auto}
#out.failed{background:#5a1a24}
</style></head><body>
<header class="top"><strong>MEROVA</strong><span>merova-store · 푸시 보내기</span></header>
<main>
<h2>메시지</h2>
<form id="send" class="card">
<label for="title">제목</label><input id="title" name="title" value="메로바 면세점">
<label for="body">내용</label><textarea id="body" name="body" rows="3">오늘의 특가 상품을 확인하세요.</textarea>
<label for="link">링크</label><input id="link" name="link" value="/estore/kr/ko/product/10001">
<label for="token">받는 기기 (push id)</label><input id="token" name="token">
<p class="hint">비우면 알림을 켠 모든 기기로 보냅니다. 기기 하나에는 아래 목록의 보내기를 누르세요.</p>
<button type="submit">보내기</button>
</form>
<h2><span>등록된 기기 <span id="device-count"></span></span> <button id="refresh" class="small light" type="button">새로 고침</button></h2>
<div class="card" style="padding:0"><ul id="devices" class="devices"></ul>
<p id="no-devices" class="empty" hidden>아직 등록된 기기가 없습니다. 앱을 이 스토어로 실행하면 여기에 나타납니다.</p></div>
<h2>결과</h2><pre id="out">아직 보낸 메시지가 없습니다.</pre>
</main>
<script>
const form = document.getElementById('send');
function message() {
  return {title: form.title.value, body: form.body.value, link: new URL(form.link.value, location.href).href};
}
async function send(target) {
  const answer = await fetch('/admin/push/send', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                  body: JSON.stringify(Object.assign(message(), target))});
  const text = await answer.text();
  let shown = text;
  try { shown = JSON.stringify(JSON.parse(text), null, 2); } catch (e) {}
  const out = document.getElementById('out');
  out.textContent = answer.status + ' ' + answer.statusText + '\n' + shown;
  out.classList.toggle('failed', !answer.ok);
  out.scrollIntoView({block: 'nearest'});
  listDevices();
}
form.addEventListener('submit', (event) => {
  event.preventDefault();
  send(form.token.value ? {token: form.token.value} : {all: true});
});
function flag(label, on) {
  const f = document.createElement('span');
  f.className = on ? 'flag on' : 'flag';
  f.textContent = label + (on ? ' 켬' : ' 끔');
  return f;
}
async function listDevices() {
  let devices = {};
  try { devices = await (await fetch('/admin/push/devices', {cache: 'no-store'})).json(); } catch (e) { return; }
  const list = document.getElementById('devices');
  list.replaceChildren();
  for (const [id, d] of Object.entries(devices)) {
    const row = document.createElement('li');
    row.className = 'device';
    const who = document.createElement('div');
    who.className = 'who';
    const name = document.createElement('div');
    name.className = 'id';
    name.textContent = id;
    const token = document.createElement('div');
    token.className = 'token';
    token.textContent = d.token || '(push id 없음)';
    const flags = document.createElement('div');
    flags.className = 'flags';
    flags.append(flag('알림', d.notification), flag('메시지', d.message), flag('마케팅', d.marketing));
    if (d.customer) {
      const member = document.createElement('span');
      member.className = 'flag on';
      member.textContent = '회원 ' + d.customer;
      flags.append(member);
    }
    who.append(name, token, flags);
    const button = document.createElement('button');
    button.className = 'small';
    button.type = 'button';
    button.textContent = '보내기';
    button.disabled = !d.token;
    button.dataset.deviceId = id;
    button.addEventListener('click', () => send({deviceId: id}));
    row.append(who, button);
    list.append(row);
  }
  document.getElementById('no-devices').hidden = list.children.length > 0;
  document.getElementById('device-count').textContent = list.children.length;
}
document.getElementById('refresh').addEventListener('click', listDevices);
listDevices();
setInterval(listDevices, 5000);
</script>
</body></html>
)html";

}  // namespace

// Returns a view of a string literal, which lives as long as the program, so callers may keep it
// and nothing is copied. The text is the same on each call; device data arrives only through the
// page's own requests. A relative link is resolved against the page's address before sending:
// /estore/kr/ko/product/10001 becomes a full URL on the host the page was opened from, so opening
// it under another host name changes the link that devices receive. A device without a token is
// listed with its button disabled. An answer that is not JSON is shown as plain text.
std::string_view pushAdminPage() { return kPage; }

}  // namespace merova::store
