// Reporter of the stand-in service's pages: tells the test what the page itself sees.
//
// The server puts the page's options in window.__testPage before this script:
//   kind    report kind sent after load ("load" for pages, "frame" for the sign-in frame)
//   tamper  after the load report, remove the program's elements and report again ("tamper")
//   reload  reload the document once (counted in sessionStorage) after the load report
//   churn   change the DOM on every animation frame (also switched by window.__setChurn(on))
// Reports are POSTed as JSON to /__test/report of the page's own origin. The page also
// long-polls /__test/next for commands of the test (report, eval, navigate, open).
(function () {
  'use strict';
  if (window.__testReporter) return;
  window.__testReporter = true;

  var page = window.__testPage || {};
  var IDS = ['nimbus-win-chrome', 'nimbus-win-chrome-style', 'nimbus-win-font-fix',
             'nimbus-win-toolbar-hide'];
  var RECT_IDS = ['service-toolbar', 'tb-home', 'tb-search', 'tb-library', 'report-btn',
                  'content', 'nimbus-win-chrome'];
  var isTop = window.top === window;
  var docId = Math.random().toString(36).slice(2, 10);
  var loadCount = 0;
  try {
    var key = '__testLoads:' + location.pathname;
    loadCount = parseInt(sessionStorage.getItem(key) || '0', 10) + 1;
    sessionStorage.setItem(key, String(loadCount));
  } catch (e) { loadCount = -1; }
  window.__churnFrames = 0;

  function count(id) { return document.querySelectorAll('[id="' + id + '"]').length; }

  function rect(el) {
    if (!el) return null;
    var r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  }

  function styleOf(el, names) {
    if (!el) return null;
    var cs = getComputedStyle(el);
    var out = {};
    names.forEach(function (n) { out[n] = cs.getPropertyValue(n); });
    return out;
  }

  function snapshot() {
    var counts = {};
    IDS.forEach(function (id) { counts[id] = count(id); });
    var styleLengths = {};
    IDS.forEach(function (id) {
      var el = document.getElementById(id);
      styleLengths[id] = el && el.tagName === 'STYLE' ? el.textContent.length : null;
    });
    var rects = {};
    RECT_IDS.forEach(function (id) { rects[id] = rect(document.getElementById(id)); });
    var toolbar = document.querySelector('header.cloudos-toolbar');
    var chrome = document.getElementById('nimbus-win-chrome');
    var body = document.body;
    return {
      docId: docId,
      isTop: isTop,
      href: location.href,
      title: document.title,
      readyState: document.readyState,
      visibilityState: document.visibilityState,
      hasFocus: document.hasFocus(),
      onLine: navigator.onLine,
      userAgent: navigator.userAgent,
      cookie: document.cookie,
      loadCount: loadCount,
      flags: page,
      counts: counts,
      styleLengths: styleLengths,
      rects: rects,
      toolbar: toolbar ? Object.assign(
        styleOf(toolbar, ['height', 'visibility', 'opacity', 'display', 'position', 'z-index',
                          'pointer-events']),
        { rectHeight: rect(toolbar).height, rectWidth: rect(toolbar).width }) : null,
      chrome: chrome ? {
        actions: Array.prototype.map.call(chrome.querySelectorAll('[data-action]'),
                                          function (b) { return b.getAttribute('data-action'); }),
        parent: chrome.parentNode ? chrome.parentNode.nodeName : null,
        background: getComputedStyle(chrome).backgroundColor
      } : null,
      chromeHeightVar: getComputedStyle(document.documentElement)
        .getPropertyValue('--nimbus-win-chrome-h').trim(),
      bodyBorderTopWidth: body ? getComputedStyle(body).borderTopWidth : null,
      bodyFontFamily: body ? getComputedStyle(body).fontFamily : null,
      innerWidth: window.innerWidth,
      innerHeight: window.innerHeight,
      devicePixelRatio: window.devicePixelRatio,
      screen: { width: screen.width, height: screen.height },
      churnFrames: window.__churnFrames,
      time: Date.now()
    };
  }

  function send(kind, extra) {
    var data = snapshot();
    data.kind = kind;
    if (extra) Object.keys(extra).forEach(function (k) { data[k] = extra[k]; });
    var body;
    try { body = JSON.stringify(data); } catch (e) {
      body = JSON.stringify({ kind: kind, docId: docId, error: 'unserialisable: ' + e });
    }
    return fetch('/__test/report', {
      method: 'POST', body: body, keepalive: true, cache: 'no-store',
      headers: { 'Content-Type': 'text/plain' }
    }).catch(function () {});
  }
  window.__testReport = send;

  // Calls back after n animation frames, or after a time limit when frames do not come
  // (a hidden page gets none); tells which of the two happened.
  function afterFrames(n, cb) {
    var done = false;
    var limit = setTimeout(function () {
      if (!done) { done = true; cb(true); }
    }, page.frameTimeoutMs || 1500);
    function step(k) {
      if (done) return;
      if (k === 0) { done = true; clearTimeout(limit); cb(false); return; }
      requestAnimationFrame(function () { step(k - 1); });
    }
    step(n);
  }

  function tamper() {
    var removed = {};
    IDS.forEach(function (id) {
      var els = document.querySelectorAll('[id="' + id + '"]');
      removed[id] = els.length;
      Array.prototype.forEach.call(els, function (el) { el.remove(); });
    });
    var right = {};
    IDS.forEach(function (id) { right[id] = count(id); });
    return new Promise(function (resolve) {
      afterFrames(2, function (timedOut) {
        send('tamper', { removed: removed, countsRightAfter: right, framesTimedOut: timedOut })
          .then(resolve);
      });
    });
  }

  var churning = false;
  var churnBox = null;
  var churnSpan = null;
  function churnFrame() {
    if (!churning) return;
    if (!churnBox) {
      churnBox = document.getElementById('churn');
      if (!churnBox) {
        churnBox = document.createElement('div');
        churnBox.id = 'churn';
        (document.body || document.documentElement).appendChild(churnBox);
      }
    }
    window.__churnFrames++;
    churnBox.firstChild ? (churnBox.firstChild.nodeValue = 'frame ' + window.__churnFrames)
                        : churnBox.appendChild(document.createTextNode('frame 1'));
    if (churnSpan) { churnSpan.remove(); churnSpan = null; } else {
      churnSpan = document.createElement('span');
      churnSpan.textContent = '.';
      churnBox.appendChild(churnSpan);
    }
    requestAnimationFrame(churnFrame);
  }
  window.__setChurn = function (on) {
    var was = churning;
    churning = on;
    if (on && !was) requestAnimationFrame(churnFrame);
    return true;
  };

  function run(cmd) {
    var done = function (extra) {
      extra = extra || {};
      extra.cmd = cmd.id;
      extra.tag = cmd.tag || null;
      return send('reply', extra);
    };
    try {
      if (cmd.op === 'report') return done({});
      if (cmd.op === 'eval') {
        var value = (0, eval)(cmd.code);
        return Promise.resolve(value).then(function (v) {
          var out;
          try { out = JSON.parse(JSON.stringify(v === undefined ? null : v)); } catch (e) { out = String(v); }
          return done({ value: out });
        }, function (e) { return done({ error: String(e && e.stack || e) }); });
      }
      if (cmd.op === 'navigate') { done({}).then(function () { location.href = cmd.url; }); return; }
      if (cmd.op === 'open') { var w = window.open(cmd.url, cmd.target || '_blank'); return done({ opened: !!w }); }
      return done({ error: 'unknown op ' + cmd.op });
    } catch (e) {
      return done({ error: String(e && e.stack || e) });
    }
  }

  var seen = {};
  function poll() {
    fetch('/__test/next?top=' + (isTop ? 1 : 0) + '&doc=' + docId, { cache: 'no-store' })
      .then(function (res) {
        if (res.status !== 200) return null;
        return res.json();
      })
      .then(function (cmd) {
        if (cmd && !seen[cmd.id]) { seen[cmd.id] = true; run(cmd); }
        setTimeout(poll, 0);
      }, function () { setTimeout(poll, 500); });
  }

  document.addEventListener('click', function (e) {
    var t = e.target && e.target.closest ? e.target.closest('[id]') : null;
    send('click', { target: t ? t.id : null, button: e.button, clientX: e.clientX, clientY: e.clientY });
  }, false);

  function onLoad() {
    afterFrames(2, function (timedOut) {
      send(page.kind || 'load', { framesTimedOut: timedOut }).then(function () {
        return page.tamper ? tamper() : null;
      }).then(function () {
        if (page.reload && loadCount === 1) location.reload();
      });
      if (page.churn) window.__setChurn(true);
      poll();
    });
  }
  if (document.readyState === 'complete') onLoad();
  else window.addEventListener('load', onLoad);
})();
