// Stand-in for the payment gateway's checkout script, served by the local platform emulator.
// Same shape as the real one: new Razorpay(options), .on('payment.failed', fn), .open(), .close();
// options.handler receives the success result, options.modal.ondismiss a dismissal,
// options.external.handler an external-wallet choice. A person decides how the payment ends.
(function () {
  'use strict';

  var script = document.currentScript;
  var gatewayOrigin = script && script.src ? new URL(script.src).origin : window.location.origin;

  function el(tag, attrs, text) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    if (text !== undefined) node.textContent = text; // never innerHTML: the options come from outside
    return node;
  }

  function rupees(paise) {
    var n = Number(paise) / 100;
    return '\u20B9' + (isFinite(n) ? n.toFixed(2) : '?');
  }

  function Checkout(options) {
    if (!(this instanceof Checkout)) return new Checkout(options);
    if (!options || !options.key) throw new Error('No key passed');
    this.options = options;
    this.listeners = {};
    this.overlay = null;
  }

  Checkout.prototype.on = function (event, handler) {
    (this.listeners[event] = this.listeners[event] || []).push(handler);
    return this;
  };

  Checkout.prototype.emit = function (event, payload) {
    (this.listeners[event] || []).forEach(function (fn) {
      try { fn(payload); } catch (e) { console.error(e); }
    });
  };

  Checkout.prototype.close = function () {
    if (this.overlay && this.overlay.parentNode) this.overlay.parentNode.removeChild(this.overlay);
    this.overlay = null;
  };

  Checkout.prototype.pay = function (outcome, status) {
    var self = this;
    var o = this.options;
    var prefill = o.prefill || {};
    status.textContent = 'Processing\u2026';
    // The payer's e-mail and phone go with the payment, as the real gateway records them.
    fetch(gatewayOrigin + '/gateway/v1/payments', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ key: o.key, order_id: o.order_id || '', amount: o.amount,
                             currency: o.currency || 'INR', outcome: outcome, method: 'card',
                             email: String(prefill.email || ''), contact: String(prefill.contact || '') })
    }).then(function (r) { return r.json(); }).then(function (result) {
      self.close();
      if (result && result.error) self.emit('payment.failed', result);
      else if (typeof o.handler === 'function') o.handler(result);
    }).catch(function (e) {
      self.close();
      self.emit('payment.failed', { error: { code: 'NETWORK_ERROR', description: String(e),
                                             source: 'customer', step: 'payment_authorization',
                                             reason: 'network_error', metadata: {} } });
    });
  };

  Checkout.prototype.open = function () {
    var self = this;
    var o = this.options;
    if (this.overlay) return;
    var theme = (o.theme && o.theme.color) || '#00C853';
    var overlay = el('div', { id: 'emu-checkout',
      style: 'position:fixed;inset:0;background:rgba(0,0,0,.6);display:flex;align-items:center;' +
             'justify-content:center;font-family:sans-serif;z-index:2147483647' });
    var card = el('div', { style: 'background:#fff;color:#1F2328;border-radius:10px;width:360px;' +
                                   'padding:20px;box-shadow:0 8px 30px rgba(0,0,0,.4)' });
    card.appendChild(el('div', { style: 'font-size:12px;color:#57606A' }, 'Test checkout (local stand-in)'));
    card.appendChild(el('h2', { style: 'margin:6px 0' }, o.name || 'Merchant'));
    card.appendChild(el('div', {}, o.description || ''));
    card.appendChild(el('div', { id: 'emu-amount', style: 'font-size:28px;font-weight:bold;margin:12px 0;color:' + theme },
                        rupees(o.amount)));
    var prefill = o.prefill || {};
    if (prefill.email) card.appendChild(el('div', { style: 'font-size:13px' }, 'E-mail: ' + prefill.email));
    if (prefill.contact) card.appendChild(el('div', { style: 'font-size:13px' }, 'Phone: ' + prefill.contact));
    if (o.order_id) card.appendChild(el('div', { style: 'font-size:12px;color:#57606A' }, 'Order ' + o.order_id));
    var status = el('div', { id: 'emu-status', style: 'min-height:18px;margin:8px 0;font-size:13px' });

    function button(id, label, color, onClick) {
      var b = el('button', { id: id, type: 'button', style: 'display:block;width:100%;margin:6px 0;padding:10px;' +
        'border:0;border-radius:6px;font-size:15px;cursor:pointer;color:#fff;background:' + color }, label);
      b.addEventListener('click', onClick);
      card.appendChild(b);
    }
    button('emu-pay-success', 'Pay ' + rupees(o.amount) + ' (payment succeeds)', theme,
           function () { self.pay('success', status); });
    button('emu-pay-failure', 'Decline (payment fails)', '#D1242F', function () { self.pay('failure', status); });
    var wallets = (o.external && o.external.wallets) || [];
    wallets.forEach(function (wallet) {
      button('emu-wallet-' + wallet, 'Pay with ' + wallet, '#6E7781', function () {
        self.close();
        if (typeof o.external.handler === 'function') o.external.handler({ external_wallet: wallet });
      });
    });
    button('emu-cancel', 'Cancel', '#6E7781', function () {
      self.close();
      if (o.modal && typeof o.modal.ondismiss === 'function') o.modal.ondismiss();
    });
    card.appendChild(status);
    overlay.appendChild(card);
    (document.body || document.documentElement).appendChild(overlay);
    this.overlay = overlay;
  };

  window.Razorpay = Checkout;
})();
