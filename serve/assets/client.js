// Client for the local card reader service. Include it from the service:
//   <script src="http://127.0.0.1:17890/v1/client.js"></script>
// then:
//   const card = await IdCardReader.readCard();   // rejects with an Error carrying .error
//   const stop = IdCardReader.onCard(card => ..., {onRemoved, onError});
// Your page's origin must be on the service's list of allowed origins.
(function () {
  'use strict';
  var script = document.currentScript;
  var base = script && script.src ? new URL('..', script.src).href.replace(/\/$/, '') : '';

  function readCard() {
    return fetch(base + '/v1/card', {method: 'POST', cache: 'no-store'}).then(function (response) {
      return response.json().catch(function () { return {}; }).then(function (body) {
        if (response.ok) return body;
        var message = body && body.error && body.error.message || ('HTTP ' + response.status);
        var error = new Error(message);
        error.status = response.status;
        error.error = body && body.error;
        throw error;
      });
    });
  }

  // Calls onCard(card) for each card placed on the reader, until the
  // returned function is called. options.onRemoved(), options.onError(error)
  // and options.onClose() are called when given.
  function onCard(callback, options) {
    options = options || {};
    var socket = new WebSocket(base.replace(/^http/, 'ws') + '/v1/events');
    socket.onmessage = function (message) {
      var event = JSON.parse(message.data);
      if (event.event === 'card') callback(event);
      else if (event.event === 'removed' && options.onRemoved) options.onRemoved();
      else if (event.event === 'error' && options.onError) options.onError(event.error);
    };
    socket.onclose = function () { if (options.onClose) options.onClose(); };
    return function () { socket.close(); };
  }

  function status() {
    return fetch(base + '/v1/status', {cache: 'no-store'}).then(function (response) {
      if (!response.ok) throw new Error('HTTP ' + response.status);
      return response.json();
    });
  }

  window.IdCardReader = {readCard: readCard, onCard: onCard, status: status, base: base};
})();
