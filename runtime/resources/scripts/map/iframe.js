// Shows the built-in map over the current page. The runtime fills in the map options (a JSON
// object: event, latitude, longitude, openType "open", "choose" or "choosePoi", and for
// "open" the name, address and scale) and the address of map.html. The map's answer is
// reported as "getDataByJavascript" {"type": "location", "result": ...}; a result holding
// "cancel" counts as a cancel.
(function (options, mapUrl) {
  'use strict';
  var kOverlayId = '__veltor_map_overlay';

  function report(type, result) {
    var params = {type: type, result: result};
    window.VelTorExecuteCommandAsync({request: JSON.stringify({type: 'invoke', command: 'postMessage',
      C: 'getDataByJavascript', paramsString: JSON.stringify(params), callbackId: 0})});
  }

  var previous = document.getElementById(kOverlayId);
  if (previous) previous.remove();
  var overlay = document.createElement('div');
  overlay.id = kOverlayId;
  overlay.style.cssText = 'position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147483647;background:#fff;';
  var frame = document.createElement('iframe');
  frame.style.cssText = 'border:0;width:100%;height:100%;';
  frame.src = mapUrl + '#' + encodeURIComponent(JSON.stringify(options));
  overlay.appendChild(frame);
  (document.body || document.documentElement).appendChild(overlay);

  function onMessage(event) {
    if (event.source !== frame.contentWindow || !event.data || !('veltorMapResult' in event.data)) return;
    window.removeEventListener('message', onMessage);
    overlay.remove();
    report('location', event.data.veltorMapResult);
  }
  window.addEventListener('message', onMessage);
})(%1, '%2');
