// Inserts a map component into the current page. The runtime fills in the base address of
// the map pages, the component's arguments (a JSON object whose "cid" or "mapId" names it)
// and the call's callback id. The component is kept in window.__mapBridges under its id;
// emit('update', payload) redraws it, emit('destroy') removes it. Once shown it reports
// "insertNativeMapFinish"; a tap on it is reported as "publishMapTask".
(function (mapBase, args, callbackId) {
  'use strict';
  function report(type, result) {
    var params = {type: type, result: result};
    window.VelTorExecuteCommandAsync({request: JSON.stringify({type: 'invoke', command: 'postMessage',
      C: 'getDataByJavascript', paramsString: JSON.stringify(params), callbackId: 0})});
  }

  var settings = args && typeof args === 'object' ? args : {};
  var id = String(settings.cid || settings.mapId || '');
  var bridges = window.__mapBridges = window.__mapBridges || {};
  if (bridges[id]) bridges[id].emit('destroy');

  var host = null;
  document.querySelectorAll('[data-map-id]').forEach(function (element) {
    if (element.getAttribute('data-map-id') === id) host = element;
  });
  var frame = document.createElement('iframe');
  frame.style.cssText = 'border:0;display:block;width:' + (Number(settings.width) || 300) + 'px;height:' +
                        (Number(settings.height) || 200) + 'px;';
  function address(payload) {
    var options = Object.assign({}, payload, {openType: 'component'});
    return mapBase + '/map.html#' + encodeURIComponent(JSON.stringify(options));
  }
  frame.src = address(settings);
  (host || document.body || document.documentElement).appendChild(frame);

  function onMessage(event) {
    if (event.source !== frame.contentWindow || !event.data || !event.data.veltorMapTap) return;
    report('publishMapTask', Object.assign({webviewId: settings.webviewId, mapId: id, event: 'tap'},
                                           event.data.veltorMapTap));
  }
  window.addEventListener('message', onMessage);

  bridges[id] = {
    emit: function (event, payload) {
      if (event === 'update') {
        settings = Object.assign({}, settings, payload || {});
        frame.src = address(settings);
      } else if (event === 'destroy') {
        window.removeEventListener('message', onMessage);
        frame.remove();
        delete bridges[id];
      }
    },
  };
  frame.addEventListener('load', function () {
    report('insertNativeMapFinish', {mapId: id, callbackId: callbackId});
  }, {once: true});
})('%1', %2, %3);
