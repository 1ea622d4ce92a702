/*
 * Supplies the page side of the bridge as script text and has it injected into a profile. Source
 * joins the channel library with the shim, and Install passes the result to the render app. In a
 * page, a call gets an id, waits in pending and travels through the channel, or by way of the top
 * frame when a sub-frame made it; the reply runs its items, and finish then calls the matching
 * handler. The top frame's queue holds calls made before the channel is up and is emptied when the
 * channel connects or is given up.
 */
#include "webview/bridge_shim.h"

#include <QFile>
#include <QWebEngineProfile>

#include "engine/veltor_render_app.h"

namespace com::quandrel::veltor::webview {
namespace {

// In the top frame one counter numbers its own calls and the relayed ones, so an id never stands
// for both: a sub-frame's query 3 may become 8, relays[8] keeps the sender and the 3, and the
// answer to 8 goes back as 3. An id is removed before its answer is delivered, so a repeated
// answer finds nothing. Errors from page code are rethrown from a timer, which lets the remaining
// items run. connect tries at once and then up to 1500 times, 20 ms apart, about 30 seconds,
// before queued and later calls fail with 503.
constexpr const char kShim[] = R"JS(
(function () {
  'use strict';
  if (window.__veltorBridgeInstalled) return;
  Object.defineProperty(window, '__veltorBridgeInstalled', {value: true});
  var token = Date.now().toString(36) + ':' + Math.random().toString(36).slice(2);
  var seq = 0, pending = {}, send, drop;
  // Scripts native code answers with run here when the page's policy allows it; a policy
  // can only tighten, so asking before each call is enough.
  function evalAllowed() { try { (0, eval)('0'); return true; } catch (e) { return false; } }
  function later(e) { setTimeout(function () { throw e; }); }
  // The page functions that take API answers, called as the answer scripts would call them.
  var handlers = [null,
    function (id, data) { ServiceJSBridge.invokeCallbackHandler(id, data); },
    function (id, data) { VelChatJSBridge.invokeCallbackHandler(id, data); },
    function (id, data) { VelChatJSBridge.webInvokeCallbackHandler(id, data); }];
  // A reply is [answer, item...]: scripts ([0, text]) and answers for the callback functions
  // ([handler, id, data]) run in order, the query's own answer last.
  function replied(id) {
    return function (reply) {
      if (typeof reply !== 'string' || reply === '') return;
      var items;
      try { items = JSON.parse(reply); } catch (e) { later(e); return; }
      for (var i = 1; i < items.length; ++i) {
        var item = items[i];
        try {
          if (item[0] === 0) (0, eval)(item[1]); else handlers[item[0]](item[1], item[2]);
        } catch (e) { later(e); }
      }
      var a = items[0];
      if (Array.isArray(a)) window.__veltorBridgeAnswer(token, id, a[0], a[1], a[2]);
    };
  }
  function finish(id, ok, code, text) {
    var query = pending[id];
    if (!query) return;
    delete pending[id];
    var handler = ok ? query.onSuccess : query.onFailure;
    if (typeof handler !== 'function') return;
    try { ok ? handler(text) : handler(code, text); } catch (e) { later(e); }
  }
  if (window === window.top) {
    var bridge = null, queue = [], relays = {}, unavailable = false;
    // A query that cannot reach native code fails at once instead of waiting for ever.
    var refuse = function (id) {
      setTimeout(function () {
        window.__veltorBridgeAnswer(token, id, false, 503, '{"errMsg":"bridge unavailable"}');
      });
    };
    send = function (id, request, persistent) {
      if (bridge) bridge.query(token, id, request, persistent, evalAllowed(), replied(id));
      else if (unavailable) refuse(id);
      else queue.push([id, request, persistent]);
    };
    drop = function (id) {
      if (bridge) bridge.cancel(token, id);
      else queue = queue.filter(function (e) { return e[0] !== id; });
    };
    window.__veltorBridgeAnswer = function (t, id, ok, code, text) {
      if (t !== token) return;
      var relay = relays[id];
      if (!relay) { finish(id, ok, code, text); return; }
      delete relays[id];
      relay.source.postMessage({__veltorBridge: 'answer', id: relay.id, ok: ok, code: code, text: text}, relay.origin);
    };
    window.addEventListener('message', function (e) {
      var m = e.data;
      if (!m || typeof m !== 'object' || (m.__veltorBridge !== 'query' && m.__veltorBridge !== 'cancel')) return;
      if (!e.source || e.source === window) return;
      if (e.origin !== location.origin || e.origin === 'null') {
        if (m.__veltorBridge === 'query') {
          e.source.postMessage({__veltorBridge: 'answer', id: m.id, ok: false, code: 403,
                                text: '{"errMsg":"forbidden"}'}, '*');
        }
        return;
      }
      if (m.__veltorBridge === 'cancel') {
        Object.keys(relays).forEach(function (k) {
          if (relays[k].source === e.source && relays[k].id === m.id) { delete relays[k]; drop(Number(k)); }
        });
        return;
      }
      var id = ++seq;
      relays[id] = {source: e.source, id: m.id, origin: e.origin};
      send(id, String(m.request), !!m.persistent);
    });
    // The engine may hand a document its channel transport a moment after the document
    // began (on a loaded machine, after this script ran): it is looked for again for a
    // while, and once it is given up the waiting queries fail.
    var giveUp = function () {
      unavailable = true;
      var waiting = queue;
      queue = [];
      waiting.forEach(function (e) { refuse(e[0]); });
    };
    var connect = function (left) {
      if (typeof qt !== 'undefined' && qt.webChannelTransport && typeof QWebChannel === 'function') {
        new QWebChannel(qt.webChannelTransport, function (channel) {
          bridge = channel.objects.veltorBridge || null;
          if (!bridge) { giveUp(); return; }
          var waiting = queue;
          queue = [];
          waiting.forEach(function (e) { bridge.query(token, e[0], e[1], e[2], evalAllowed(), replied(e[0])); });
        });
        return;
      }
      if (left > 0) {
        setTimeout(function () { connect(left - 1); }, 20);
        return;
      }
      giveUp();
    };
    connect(1500);
  } else {
    send = function (id, request, persistent) {
      window.top.postMessage({__veltorBridge: 'query', id: id, request: request, persistent: persistent}, '*');
    };
    drop = function (id) { window.top.postMessage({__veltorBridge: 'cancel', id: id}, '*'); };
    window.addEventListener('message', function (e) {
      var m = e.data;
      if (e.source !== window.top || !m || m.__veltorBridge !== 'answer') return;
      finish(m.id, m.ok, m.code, m.text);
    });
  }
  window.VelTorExecuteCommandAsync = function (query) {
    query = query || {};
    var id = ++seq;
    pending[id] = query;
    send(id, String(query.request), !!query.persistent);
    return id;
  };
  window.CancelVelTorExecuteCommandAsync = function (id) {
    if (!pending[id]) return;
    delete pending[id];
    drop(id);
  };
})();
)JS";

}  // namespace

QString BridgeShim::Source() {
  QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString source;
  // If the resource cannot be opened, the shim is still returned alone. Unless the page has a
  // QWebChannel function of its own, its calls then wait out the connection attempts and fail with
  // 503.
  if (library.open(QIODevice::ReadOnly)) source = QString::fromUtf8(library.readAll());
  // The library comes first because the shim makes its first connection attempt as soon as it runs
  // and looks for QWebChannel then.
  return source + QLatin1Char('\n') + QString::fromUtf8(kShim);
}

void BridgeShim::Install(QWebEngineProfile* profile) {
  // The mark is a dynamic property of the profile, so it disappears with the profile and a new one
  // at the same address starts unmarked.
  static const char kInstalledProperty[] = "veltorBridgeShimInstalled";
  // A property that was never set reads as false, so a profile's first call passes; a null profile
  // is ignored.
  if (profile == nullptr || profile->property(kInstalledProperty).toBool()) return;
  // Set before the call below, so that a nested Install for the same profile would return early.
  profile->setProperty(kInstalledProperty, true);
  // Source is built only past the check, so repeated calls for a profile don't read the library
  // again.
  VelTorRenderApp::InstallBridgeShim(profile, Source());
}

}  // namespace com::quandrel::veltor::webview
