/* Cobalune client login page script. */
(function (window, document) {
  'use strict';

  // ---- small helpers -------------------------------------------------------------------------
  var $ = function (id) { return document.getElementById(id); };
  var trim = function (text) { return String(text == null ? '' : text).replace(/^\s+|\s+$/g, ''); };
  var each = function (list, fn) { for (var i = 0; i < list.length; i++) fn(list[i], i); };
  var on = function (el, type, fn, options) { if (el) el.addEventListener(type, fn, options || false); };
  var off = function (el, type, fn) { if (el) el.removeEventListener(type, fn, false); };
  var hasClass = function (el, name) { return (' ' + el.className + ' ').indexOf(' ' + name + ' ') >= 0; };
  var addClass = function (el, name) { if (el && !hasClass(el, name)) el.className = trim(el.className + ' ' + name); };
  var removeClass = function (el, name) {
    if (!el) return;
    el.className = trim((' ' + el.className + ' ').replace(' ' + name + ' ', ' '));
  };
  var toggleClass = function (el, name, state) { (state ? addClass : removeClass)(el, name); };

  var storage = (function () {
    try {
      var key = '__cobalune_probe__';
      window.localStorage.setItem(key, key);
      window.localStorage.removeItem(key);
      return window.localStorage;
    } catch (e) {
      var memory = {};
      return {
        getItem: function (k) { return Object.prototype.hasOwnProperty.call(memory, k) ? memory[k] : null; },
        setItem: function (k, v) { memory[k] = String(v); },
        removeItem: function (k) { delete memory[k]; }
      };
    }
  })();

  var cookies = {
    get: function (name) {
      var parts = document.cookie ? document.cookie.split('; ') : [];
      for (var i = 0; i < parts.length; i++) {
        var eq = parts[i].indexOf('=');
        if (decodeURIComponent(parts[i].substring(0, eq)) === name)
          return decodeURIComponent(parts[i].substring(eq + 1));
      }
      return null;
    },
    set: function (name, value, days) {
      var expires = '';
      if (days) {
        var date = new Date();
        date.setTime(date.getTime() + days * 864e5);
        expires = '; expires=' + date.toUTCString();
      }
      document.cookie = encodeURIComponent(name) + '=' + encodeURIComponent(value) + expires + '; path=/';
    },
    remove: function (name) { this.set(name, '', -1); }
  };

  var format = function (template, values) {
    return template.replace(/\{(\w+)\}/g, function (all, key) {
      return Object.prototype.hasOwnProperty.call(values, key) ? values[key] : all;
    });
  };

  var debounce = function (fn, wait) {
    var timer = null;
    return function () {
      var self = this, args = arguments;
      clearTimeout(timer);
      timer = setTimeout(function () { fn.apply(self, args); }, wait);
    };
  };

  // ---- messages -----------------------------------------------------------------------------
  var MESSAGES = {
    userEmpty: '请输入用户名',
    userFormat: '用户名只能包含字母、数字、下划线或手机号',
    passwordEmpty: '请输入密码',
    passwordShort: '密码长度不能少于 {min} 位',
    codeEmpty: '请输入验证码',
    codeWrong: '验证码不正确，请重新输入',
    signingIn: '正在登录，请稍候……',
    failed: '登录失败：{reason}',
    network: '网络连接异常，请检查网络或切换登录通道后重试',
    locked: '账号已被锁定，请 {minutes} 分钟后再试或联系管理员',
    capsLock: '大写锁定已打开'
  };

  // ---- captcha ------------------------------------------------------------------------------
  var CODE_CHARS = 'ABCDEFGHJKLMNPQRSTUVWXY3456789';
  var makeCode = function () {
    var text = '';
    for (var i = 0; i < 4; i++) text += CODE_CHARS.charAt(Math.floor(Math.random() * CODE_CHARS.length));
    return text;
  };

  // ---- validation ---------------------------------------------------------------------------
  var rules = {
    txtUser: function (value) {
      if (!value) return MESSAGES.userEmpty;
      if (!/^(1\d{10}|[A-Za-z0-9_.@-]{2,50})$/.test(value)) return MESSAGES.userFormat;
      return '';
    },
    txtPassword: function (value) {
      if (!value) return MESSAGES.passwordEmpty;
      if (value.length < 6) return format(MESSAGES.passwordShort, { min: 6 });
      return '';
    },
    txtCode: function (value, state) {
      if (!value) return MESSAGES.codeEmpty;
      if (value.toUpperCase() !== state.code) return MESSAGES.codeWrong;
      return '';
    }
  };
  var tips = { txtUser: 'tipUser', txtPassword: 'tipPassword', txtCode: 'tipCode' };

  var Login = function (form) {
    this.form = form;
    this.state = { code: trim($('codeText').textContent), busy: false, failures: 0 };
    this.status = $('status');
  };

  Login.prototype.showTip = function (name, message) {
    var tip = $(tips[name]);
    var input = $(name);
    if (tip) tip.textContent = message;
    toggleClass(input, 'invalid', !!message);
  };

  Login.prototype.validate = function (name) {
    var input = $(name);
    var message = rules[name](trim(input.value), this.state);
    this.showTip(name, message);
    return !message;
  };

  Login.prototype.validateAll = function () {
    var ok = true, first = null, self = this;
    each(['txtUser', 'txtPassword', 'txtCode'], function (name) {
      if (!self.validate(name)) {
        ok = false;
        if (!first) first = $(name);
      }
    });
    if (first) first.focus();
    return ok;
  };

  Login.prototype.setStatus = function (text, kind) {
    this.status.textContent = text || '';
    toggleClass(this.status, 'error', kind === 'error');
    toggleClass(this.status, 'busy', kind === 'busy');
  };

  Login.prototype.refreshCode = function () {
    this.state.code = makeCode();
    $('codeText').textContent = this.state.code;
    $('txtCode').value = '';
  };

  Login.prototype.shake = function () {
    var box = this.form;
    removeClass(box, 'shake');
    void box.offsetWidth;
    addClass(box, 'shake');
  };

  Login.prototype.remember = function () {
    if ($('chkRemember').checked) storage.setItem('cobalune.user', trim($('txtUser').value));
    else storage.removeItem('cobalune.user');
  };

  Login.prototype.restore = function () {
    var user = storage.getItem('cobalune.user');
    if (user) {
      $('txtUser').value = user;
      $('chkRemember').checked = true;
    }
  };

  Login.prototype.submit = function (event) {
    event.preventDefault();
    if (this.state.busy) return;
    if (!this.validateAll()) { this.shake(); return; }
    this.remember();
    this.state.busy = true;
    $('btnLogin').disabled = true;
    this.setStatus(MESSAGES.signingIn, 'busy');
    var self = this;
    var body = new URLSearchParams(new FormData(this.form));
    fetch(this.form.action, { method: 'POST', body: body, credentials: 'same-origin' })
      .then(function (response) {
        if (!response.ok) throw new Error(String(response.status));
        return response.json();
      })
      .then(function (result) {
        if (result && result.url) { window.open(result.url); return; }
        self.fail(result && result.reason ? result.reason : '未知错误');
      })
      .catch(function () { self.fail(MESSAGES.network); });
  };

  Login.prototype.fail = function (reason) {
    this.state.busy = false;
    this.state.failures++;
    $('btnLogin').disabled = false;
    this.setStatus(format(MESSAGES.failed, { reason: reason }), 'error');
    this.refreshCode();
    this.shake();
  };

  Login.prototype.bind = function () {
    var self = this;
    on(this.form, 'submit', function (event) { self.submit(event); });
    each(['txtUser', 'txtPassword', 'txtCode'], function (name) {
      var input = $(name);
      on(input, 'blur', function () { if (input.value) self.validate(name); });
      on(input, 'input', debounce(function () { if (hasClass(input, 'invalid')) self.validate(name); }, 150));
    });
    on($('txtPassword'), 'keydown', function (event) {
      if (event.getModifierState && event.getModifierState('CapsLock')) self.showTip('txtPassword', MESSAGES.capsLock);
    });
    on($('codeText'), 'click', function () { self.refreshCode(); });
    on($('btnEye'), 'click', function () {
      var input = $('txtPassword');
      var visible = input.type === 'password';
      input.type = visible ? 'text' : 'password';
      toggleClass($('btnEye'), 'on', visible);
    });
  };

  // ---- notices ------------------------------------------------------------------------------
  var Notices = function (list) { this.list = list; this.timer = null; this.index = 0; };
  Notices.prototype.markFresh = function (days) {
    var now = new Date();
    each(this.list.getElementsByTagName('li'), function (item) {
      var span = item.getElementsByTagName('span')[0];
      if (!span) return;
      var parts = span.textContent.split('-');
      var date = new Date(now.getFullYear(), parseInt(parts[0], 10) - 1, parseInt(parts[1], 10));
      if (date > now) date.setFullYear(date.getFullYear() - 1);
      if ((now - date) / 864e5 <= days) addClass(item, 'fresh');
    });
  };

  // ---- dialog -------------------------------------------------------------------------------
  var Dialog = {
    show: function (text) {
      $('dialogBody').textContent = text;
      $('mask').hidden = false;
      $('dialogOk').focus();
    },
    hide: function () { $('mask').hidden = true; },
    bind: function () {
      var hide = function (event) { if (event) event.preventDefault(); Dialog.hide(); };
      on($('dialogOk'), 'click', hide);
      on($('dialogClose'), 'click', hide);
      on(document, 'keydown', function (event) { if (event.key === 'Escape') Dialog.hide(); });
    }
  };

  // ---- browser check ------------------------------------------------------------------------
  var checkBrowser = function () {
    var missing = [];
    if (!window.fetch) missing.push('fetch');
    if (!window.Promise) missing.push('Promise');
    if (!window.URLSearchParams) missing.push('URLSearchParams');
    if (!window.FormData) missing.push('FormData');
    return missing;
  };

  // ---- start --------------------------------------------------------------------------------
  on(document, 'DOMContentLoaded', function () {
    var form = $('form1');
    var login = new Login(form);
    login.bind();
    login.restore();
    Dialog.bind();
    new Notices($('noticeList')).markFresh(14);
    var missing = checkBrowser();
    if (missing.length) Dialog.show('您的浏览器版本过低（缺少 ' + missing.join('、') + '），请升级后再登录。');
    var first = $('txtUser').value ? $('txtPassword') : $('txtUser');
    try { first.focus(); } catch (e) { /* hidden */ }
    window.cobaluneLogin = login;
  });

  // The page is ready: tell the site (page timing beacon).
  on(window, 'load', function () {
    var timing = window.performance && performance.timing;
    var query = timing ? '?dom=' + (timing.domContentLoadedEventEnd - timing.navigationStart) : '';
    var beacon = new XMLHttpRequest();
    beacon.open('GET', '/loaded' + query + (query ? '&' : '?') + 't=' + Date.now(), true);
    beacon.send(null);
  });
})(window, document);
