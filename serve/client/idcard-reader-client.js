// The client of the local card reader service (idcard-serve) for web pages.
// One source, three uses: the service serves it as GET /v1/client.js; a web
// application copies it and serves it from its own origin, as a plain
// script defining window.IdCardReader:
//   <script src="/js/idcard-reader-client.js"></script>
// or imports idcard-reader-client.mjs, the ES module made from this file
// (make-module.cmake; never edited by hand):
//   import IdCardReader from 'idcard-reader-client';
//
//   IdCardReader.readCard()            a promise of the card object
//   IdCardReader.listen(onCard, opts)  a promise of a function that stops
//                                      listening, once the event stream is open
//   IdCardReader.onCard(onCard, opts)  the same, returning the stop function
//                                      at once; failures go to opts.onError
//   IdCardReader.status()              a promise of the status object
//   IdCardReader.permissionState()     a promise of 'granted', 'prompt',
//                                      'denied' or 'unsupported': the browser's
//                                      permission for this page to reach this
//                                      computer (Local Network Access)
//   IdCardReader.setService(address)   the service's address, when it is not
//                                      http://127.0.0.1:17890
// opts: onRemoved(), onError(error), onClose(). Call readCard and listen from
// a user's click: a browser asks its permission question then.
//
// Every failure is an Error whose .code tells what happened:
//   'blocked'      the browser did not let this page reach this computer;
//                  the message (Chinese and English) says what to click
//   'unreachable'  the service is not running
//   'origin'       the service does not accept this page's origin (403)
//   'busy'         the reader is busy with other requests: try again after
//                  .retryAfter seconds (503)
//   'session'      the service runs for another user of this computer
//                  (another Windows session, or another Linux account) and
//                  answers only that user's programs (403)
//   'reader'       the reader failed: .step and .readerCode name the step and
//                  the library's result, .error is the service's error object
//                  and .status the HTTP status (for a read)
//
// ES5 throughout, for older engines (Edge's IE mode): fetch where there is
// one, else XMLHttpRequest; Promise where there is one, else a small stand-in
// with then(); nothing relies on document.currentScript.
(function (root, factory) {
  'use strict';
  var api = factory();
  if (typeof module === 'object' && module && module.exports) module.exports = api;
  else root.IdCardReader = api;
}(this, function () {
  'use strict';

  var DEFAULT_SERVICE = 'http://127.0.0.1:17890';
  // The names browsers know the permission by, newest first.
  var PERMISSION_NAMES = ['loopback-network', 'local-network-access', 'local-network'];
  var ADDRESS = /^(https?:\/\/(?:\[[0-9a-fA-F:.]+\]|[A-Za-z0-9.-]+)(?::\d{1,5})?)\/?$/;
  // The service's own copy of this script: plain HTTP on a loopback address
  // (a copy an application hosts elsewhere never names the service).
  var SERVED_SCRIPT =
    /^(http:\/\/(?:127\.0\.0\.1|\[::1\]|localhost)(?::\d{1,5})?)\/v1\/client\.js(?:[?#]|$)/;

  var MESSAGES = {
    blocked: '浏览器没有允许本网页访问这台电脑上的读卡服务。浏览器询问时请点“允许”；' +
      '已经拒绝过的，点地址栏左边的网站信息图标，把“本地网络访问”（或“此设备上的应用和服务”）' +
      '改为“允许”，再重试。IT 部门可以用浏览器策略为所有电脑允许本网站。 ' +
      'The browser has not let this page reach the card reader service on this computer. ' +
      'When the browser asks, click Allow; if it was refused before, click the site ' +
      'information icon left of the address bar, set "Local network access" (or "Apps and ' +
      'services on this device") to Allow, and try again. IT can allow this site on every ' +
      'computer by browser policy.',
    unreachable: '这台电脑上的读卡服务没有运行：请启动“网页读卡服务”（idcard-serve）。 ' +
      'The card reader service is not running on this computer: start it (idcard-serve).',
    origin: '读卡服务不接受本网站 {origin}：请 IT 部门把它加入服务允许的来源（serve.conf 的 ' +
      'allow-origin）。 The card reader service does not accept this site, {origin}: ask IT to ' +
      'add it to the service\'s allowed origins (allow-origin in serve.conf).',
    session: '这台电脑上的读卡服务属于另一位已登录的用户（另一个 Windows 会话），只为该用户的' +
      '程序读卡：请该用户注销后重试，或请 IT 部门协助。 The card reader service on this ' +
      'computer runs for another signed-in user (another Windows session) and reads only for ' +
      'that user\'s programs: have that user sign out and try again, or ask IT.',
    account: '这台电脑上的读卡服务属于另一个账户，只为该账户的程序读卡：请用本账户启动读卡服务' +
      '（idcard-serve），或请 IT 部门协助。 The card reader service on this computer runs for ' +
      'another account and reads only for that account\'s programs: start the service as this ' +
      'account (idcard-serve), or ask IT.',
    busy: '读卡器正忙于其他请求，请稍后重试。 The card reader is busy with other requests: ' +
      'try again in a moment.'
  };

  // The service's address: from where this script was served, when the
  // service on this computer served it; else the default until setService.
  var service = (function () {
    if (typeof document === 'undefined') return DEFAULT_SERVICE;
    var scripts = document.getElementsByTagName('script');
    for (var i = scripts.length - 1; i >= 0; --i) {
      var match = SERVED_SCRIPT.exec(scripts[i].src || '');
      if (match) return match[1];
    }
    return DEFAULT_SERVICE;
  }());

  // A Promise, or where there is none a stand-in with then(onDone, onFail).
  function Later(executor) {
    var self = this;
    self.state = 0;  // 0 pending, 1 done, 2 failed
    self.waiting = [];
    function settle(state, value) {
      if (self.state) return;
      if (state === 1 && value && typeof value.then === 'function') {
        value.then(function (v) { settle(1, v); }, function (e) { settle(2, e); });
        return;
      }
      self.state = state;
      self.value = value;
      for (var i = 0; i < self.waiting.length; ++i) setTimeout(self.waiting[i], 0);
      self.waiting = null;
    }
    try {
      executor(function (v) { settle(1, v); }, function (e) { settle(2, e); });
    } catch (e) {
      settle(2, e);
    }
  }
  Later.prototype.then = function (onDone, onFail) {
    var self = this;
    return new Later(function (resolve, reject) {
      function run() {
        var handler = self.state === 1 ? onDone : onFail;
        if (typeof handler !== 'function') return (self.state === 1 ? resolve : reject)(self.value);
        try {
          resolve(handler(self.value));
        } catch (e) {
          reject(e);
        }
      }
      if (self.state) setTimeout(run, 0);
      else self.waiting.push(run);
    });
  };

  function promise(executor) {
    return typeof Promise === 'function' ? new Promise(executor) : new Later(executor);
  }
  function resolved(value) {
    return promise(function (resolve) { resolve(value); });
  }

  function failure(code, message, details) {
    var error = new Error(message);
    error.code = code;
    for (var key in details) {
      if (Object.prototype.hasOwnProperty.call(details, key)) error[key] = details[key];
    }
    return error;
  }

  function pageOrigin() {
    return typeof location === 'undefined' ? '' : location.protocol + '//' + location.host;
  }

  // A page on this computer's own loopback address needs no permission
  // (though browsers may still call it 'prompt').
  function pageOnLoopback() {
    var host = typeof location === 'undefined' ? '' : location.hostname;
    return /^127\.\d+\.\d+\.\d+$/.test(host) || host === 'localhost' || host === '[::1]' ||
      host === '::1';
  }

  function permissionState() {
    var permissions = typeof navigator !== 'undefined' && navigator.permissions;
    if (!permissions || typeof permissions.query !== 'function') return resolved('unsupported');
    var names = PERMISSION_NAMES.slice();
    function next() {
      if (!names.length) return 'unsupported';
      var asked;
      try {
        asked = permissions.query({name: names.shift()});
      } catch (e) {
        return next();
      }
      return asked.then(function (status) { return status.state; }, next);
    }
    return resolved(null).then(next);
  }

  // What a request that got no answer at all means: the browser blocked it,
  // unless this page needs no permission or has it.
  function noAnswer() {
    if (pageOnLoopback()) return resolved(failure('unreachable', MESSAGES.unreachable));
    return permissionState().then(function (state) {
      return state === 'granted' || state === 'unsupported'
        ? failure('unreachable', MESSAGES.unreachable)
        : failure('blocked', MESSAGES.blocked);
    });
  }

  // A 403's meaning: the caller's session or account when the service says
  // so, else the page's origin.
  function refused(body) {
    var reason = body && body.error && body.error.reason;
    if (reason === 'other_session') return failure('session', MESSAGES.session, {status: 403});
    if (reason === 'other_user') return failure('session', MESSAGES.account, {status: 403});
    return failure('origin', MESSAGES.origin.replace(/\{origin\}/g, pageOrigin()), {status: 403});
  }

  // fetch takes targetAddressSpace where the browser knows 'loopback';
  // a browser that knows other values only would refuse the request.
  var addressSpaceKnown = (function () {
    if (typeof Request !== 'function') return false;
    try {
      new Request(DEFAULT_SERVICE + '/', {targetAddressSpace: 'loopback'});
      return true;
    } catch (e) {
      return false;
    }
  }());

  function parse(text) {
    try {
      return JSON.parse(text);
    } catch (e) {
      return null;
    }
  }

  // Seconds from a Retry-After header's value; 1 when absent or not a number.
  function retrySeconds(value) {
    var seconds = parseInt(value, 10);
    return seconds >= 0 ? seconds : 1;
  }

  // A promise of {status, body, retryAfter} for any answer; rejects with
  // null when there is none (or it broke off).
  function send(method, path) {
    var url = service + path;
    if (typeof fetch === 'function' && typeof Promise === 'function') {
      var init = {method: method, cache: 'no-store'};
      if (addressSpaceKnown) init.targetAddressSpace = 'loopback';
      return fetch(url, init).then(function (response) {
        var retryAfter = retrySeconds(response.headers && response.headers.get('Retry-After'));
        return response.text().then(function (text) {
          return {status: response.status, body: parse(text), retryAfter: retryAfter};
        });
      }).then(null, function () {
        throw null;
      });
    }
    return promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      xhr.open(method, url, true);
      xhr.onload = function () {
        if (xhr.status === 0) return reject(null);
        resolve({status: xhr.status, body: parse(xhr.responseText),
                 retryAfter: retrySeconds(xhr.getResponseHeader('Retry-After'))});
      };
      xhr.onerror = xhr.ontimeout = xhr.onabort = function () { reject(null); };
      xhr.send();
    });
  }

  // `error` is the service's error object, if it sent one; `status` the
  // HTTP status of a request's answer (undefined for an event).
  function readerFailure(error, status) {
    return failure('reader', (error && error.message) || ('HTTP ' + status), {
      status: status,
      error: error || null,
      step: error ? error.step : undefined,
      readerCode: error ? error.code : undefined
    });
  }

  // Answers to `method` `path`: the body when 200, else the coded Error.
  function call(method, path) {
    return send(method, path).then(function (answer) {
      if (answer.status === 200) return answer.body;
      if (answer.status === 403) throw refused(answer.body);
      var error = answer.body && answer.body.error;
      if (answer.status === 503 && error && error.reason === 'busy')
        throw failure('busy', MESSAGES.busy, {status: 503, retryAfter: answer.retryAfter});
      throw readerFailure(answer.body && answer.body.error, answer.status);
    }, function () {
      return noAnswer().then(function (coded) { throw coded; });
    });
  }

  function readCard() {
    return call('POST', '/v1/card');
  }

  function status() {
    return call('GET', '/v1/status');
  }

  // Why the event stream did not open. WebSockets tell a page nothing of
  // why, so a status request asks, unless the browser blocked it anyway.
  function streamFailure() {
    return noAnswer().then(function (coded) {
      if (coded.code === 'blocked') return coded;
      return send('GET', '/v1/status').then(function (answer) {
        return answer.status === 403 ? refused(answer.body) : failure('unreachable', MESSAGES.unreachable);
      }, function () {
        return failure('unreachable', MESSAGES.unreachable);
      });
    });
  }

  function listen(callback, options) {
    options = options || {};
    if (typeof callback !== 'function') {
      throw new TypeError('IdCardReader.listen needs a function to call with each card');
    }
    return promise(function (resolve, reject) {
      var opened = false;
      var stopped = false;
      var socket;
      try {
        socket = new WebSocket(service.replace(/^http/, 'ws') + '/v1/events');
      } catch (e) {
        streamFailure().then(reject);
        return;
      }
      function stop() {
        stopped = true;
        socket.close();
      }
      socket.onopen = function () {
        opened = true;
        resolve(stop);
      };
      socket.onmessage = function (message) {
        var event = parse(message.data);
        if (!event) return;
        if (event.event === 'card') callback(event);
        else if (event.event === 'removed' && options.onRemoved) options.onRemoved();
        else if (event.event === 'error' && options.onError) {
          options.onError(readerFailure(event.error));
        }
      };
      socket.onclose = function () {
        if (opened || stopped) {
          if (options.onClose) options.onClose();
          return;
        }
        streamFailure().then(reject);
      };
    });
  }

  function onCard(callback, options) {
    options = options || {};
    var stopper = null;
    var stopped = false;
    listen(callback, options).then(function (stop) {
      if (stopped) stop();
      else stopper = stop;
    }, function (error) {
      if (options.onError) options.onError(error);
      if (options.onClose) options.onClose();
    });
    return function () {
      stopped = true;
      if (stopper) stopper();
    };
  }

  function setService(address) {
    var match = ADDRESS.exec(String(address));
    if (!match) {
      throw new TypeError('IdCardReader.setService needs the service\'s address as ' +
        'http://HOST:PORT, not "' + address + '"');
    }
    service = match[1];
  }

  return {
    readCard: readCard,
    listen: listen,
    onCard: onCard,
    status: status,
    permissionState: permissionState,
    setService: setService,
    service: function () { return service; }
  };
}));
