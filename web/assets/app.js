// The dashboard's page: the login, the tabs of the pages the operator may
// see, and each page drawn from its JSON answer. Texts are set as text,
// never as markup.
'use strict';

const state = { session: null, page: null, period: {}, charts: [] };

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'fig') e.dataset.fig = v;
    else if (k === 'cls') e.className = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c instanceof Node ? c : document.createTextNode(c == null ? '' : String(c)));
  return e;
}

async function api(path, options) {
  const res = await fetch(path, Object.assign({ credentials: 'same-origin', cache: 'no-store' }, options || {}));
  let body = {};
  try { body = await res.json(); } catch (e) { body = {}; }
  return { status: res.status, body };
}

function clearCharts() {
  for (const c of state.charts) c.destroy();
  state.charts = [];
}

function chart(parent, config) {
  if (typeof Chart === 'undefined') return;
  const box = el('div', { cls: 'chart' });
  const canvas = el('canvas');
  box.append(canvas);
  parent.append(box);
  config.options = Object.assign({ responsive: true, maintainAspectRatio: false, animation: false }, config.options || {});
  state.charts.push(new Chart(canvas, config));
}

function card(label, value, fig, cmp) {
  const c = el('div', { cls: 'card' }, el('div', { cls: 'label' }, label), el('div', { cls: 'value', fig }, value));
  if (cmp) c.append(cmp);
  return c;
}

// "上周三 ￥1200.00  +12.5%"
function compare(label, now, before, text, fig) {
  const d = el('div', { cls: 'cmp' }, label + ' ', el('span', { fig }, text));
  if (before > 0) {
    const pct = (now - before) / before * 100;
    d.append(' ', el('span', { cls: pct >= 0 ? 'up' : 'down' }, (pct >= 0 ? '+' : '') + pct.toFixed(1) + '%'));
  }
  return d;
}

function table(head, rows, foot, fig) {
  const t = el('table', fig ? { fig } : {});
  const tr = el('tr');
  head.forEach(([h, n]) => tr.append(el('th', n ? { cls: 'n' } : {}, h)));
  t.append(el('thead', {}, tr));
  const body = el('tbody');
  for (const r of rows) {
    const row = el('tr');
    r.forEach((v, i) => row.append(el('td', head[i][1] ? { cls: 'n' } : {}, v)));
    body.append(row);
  }
  t.append(body);
  if (foot) {
    const f = el('tr');
    foot.forEach((v, i) => f.append(el('td', head[i][1] ? { cls: 'n' } : {}, v)));
    t.append(el('tfoot', {}, f));
  }
  return el('div', { cls: 'scroll' }, t);
}

function periods(page, items) {
  const box = el('div', { cls: 'periods' });
  const cur = state.period[page] || items[0][0];
  for (const [key, text] of items) {
    const b = el('button', { type: 'button', cls: key === cur ? 'on' : '', 'data-period': key }, text);
    b.addEventListener('click', () => { state.period[page] = key; show(page); });
    box.append(b);
  }
  return box;
}

const draw = {
  today(d, root) {
    const lw = d.lastWeek;
    root.append(el('h2', {}, '今日 ' + d.date + ' ' + d.weekday));
    root.append(el('div', { cls: 'cards' },
      card('销售金额', d.sales, 'today-sales', compare('上周同日', d.salesValue, lw.salesValue, lw.sales, 'lastweek-sales')),
      card('销售毛利', d.profit, 'today-profit', compare('上周同日', d.profitValue, lw.profitValue, lw.profit, 'lastweek-profit')),
      card('销售单数', d.bills, 'today-bills', compare('上周同日', d.bills, lw.bills, lw.bills, 'lastweek-bills')),
      card('客单价', d.averageBill || '—', 'today-average', el('div', { cls: 'cmp' }, '退货单 ', el('span', { fig: 'today-returns' }, d.returns)))));
    const hours = [...Array(24).keys()];
    const first = Math.max(0, Math.min(8, ...hours.filter(h => d.hourSales[h] || lw.hourSales[h])));
    const shown = hours.slice(first);
    root.append(el('h3', {}, '分时销售（与上周同日比较）'));
    chart(root, {
      type: 'bar',
      data: {
        labels: shown.map(h => h + '时'),
        datasets: [
          { label: '今日', data: shown.map(h => d.hourSales[h]), backgroundColor: '#1f4e79' },
          { label: '上周' + d.weekday.slice(-1), data: shown.map(h => lw.hourSales[h]), backgroundColor: '#9db7d1' }]
      }
    });
    if (d.payModes) {
      root.append(el('h3', {}, '收款方式'));
      root.append(table([['收付款方式'], ['金额', true]],
        d.payModes.map(p => [p.name, el('span', { fig: 'pay-' + p.pmid }, p.amount)]),
        ['合计：', el('span', { fig: 'pay-total' }, d.payTotal)], 'paymodes'));
    }
  },
  month(d, root) { result(d, root, 'month', '本月 ' + d.from + ' 至 ' + d.to, '日期'); },
  year(d, root) { result(d, root, 'year', '本年 ' + d.from.slice(0, 4) + ' 年', '月份'); },
  top(d, root) {
    root.append(periods('top', [['today', '今日'], ['month', '本月'], ['lastmonth', '上月'], ['year', '本年']]));
    root.append(el('p', { cls: 'note' }, d.from + ' 至 ' + d.to + '，按销售数量（扣除退货）'));
    const list = (title, rows, fig, withName) => {
      root.append(el('h3', {}, title));
      if (!rows.length) { root.append(el('p', { cls: 'note', fig: fig + '-empty' }, '没有销售')); return; }
      const head = withName ? [['款号'], ['品名'], ['数量', true], ['金额', true]] : [[title.slice(2)], ['数量', true], ['金额', true]];
      root.append(table(head, rows.map(r => withName ? [r.key, r.name, r.num, r.amount] : [r.key, r.num, r.amount]), null, fig));
    };
    list('热销款式', d.styles, 'top-styles', true);
    if (d.styles.length) {
      chart(root, {
        type: 'bar',
        data: { labels: d.styles.map(r => r.key), datasets: [{ label: '数量', data: d.styles.map(r => r.num), backgroundColor: '#1f4e79' }] },
        options: { indexAxis: 'y' }
      });
    }
    list('热销颜色', d.colors, 'top-colors', false);
    list('热销尺码', d.sizes, 'top-sizes', false);
  },
  stock(d, root) {
    for (const [key, w] of [['low', d.low], ['high', d.high]]) {
      root.append(el('h3', {}, w.title));
      root.append(el('p', { cls: 'note' }, '共 ', el('span', { fig: 'stock-' + key + '-count' }, w.count),
        ' 个品种，当前库存合计 ', el('span', { fig: 'stock-' + key + '-stock' }, w.stock),
        w.rows.length < w.count ? '（列出前 ' + w.rows.length + ' 个）' : ''));
      if (w.rows.length) {
        root.append(table([['商品编码'], ['品名'], ['颜色'], ['尺码'], [key === 'low' ? '库存下限' : '库存上限', true], ['当前库存', true]],
          w.rows.map(r => [r.goodsid, r.name, r.color, r.size, r.limit, r.stock]), null, 'stock-' + key));
      }
    }
  },
  birthdays(d, root) {
    root.append(el('h2', {}, '今日生日 ' + d.date + '（农历' + d.lunar + '）'));
    root.append(el('p', { cls: 'note' }, '共 ', el('span', { fig: 'birthday-count' }, d.members.length), ' 位会员'));
    if (d.members.length) {
      root.append(table([['会员编号'], ['姓名'], ['生日']], d.members.map(m => [m.clientid, m.name, m.kind]), null, 'birthdays'));
    }
  },
  inout(d, root) {
    root.append(periods('inout', [['today', '今日'], ['month', '本月'], ['lastmonth', '上月'], ['year', '本年']]));
    root.append(el('p', { cls: 'note' }, d.from + ' 至 ' + d.to + '，共 ', el('span', { fig: 'inout-count' }, d.count), ' 笔'));
    root.append(el('div', { cls: 'cards' },
      card('其它收入', d.income, 'inout-income'), card('其它支出', d.expense, 'inout-expense'),
      card('收支相抵', d.balance, 'inout-balance')));
    if (d.categories.length) {
      chart(root, {
        type: 'bar',
        data: {
          labels: d.categories.map(c => c.category),
          datasets: [{ label: '收入', data: d.categories.map(c => c.incomeValue), backgroundColor: '#2e7d32' },
                     { label: '支出', data: d.categories.map(c => c.expenseValue), backgroundColor: '#c62828' }]
        }
      });
      root.append(table([['日期'], ['收支类别'], ['收入', true], ['支出', true], ['备注']],
        d.entries.map(e => [e.date, e.category, e.income, e.expense, e.remark]), null, 'inout-entries'));
    }
  }
};

function result(d, root, key, title, first) {
  const t = d.total;
  root.append(el('h2', {}, title));
  root.append(el('div', { cls: 'cards' },
    card('销售金额', t.sales, key + '-sales'), card('销售毛利', t.profit, key + '-profit'),
    card('营业外收入', t.income, key + '-income'), card('营业外支出', t.expense, key + '-expense'),
    card('采购金额', t.purchase, key + '-purchase'), card('利润', t.result, key + '-result')));
  chart(root, {
    type: 'bar',
    data: {
      labels: d.rows.map(r => key === 'year' ? r.period.slice(5) + '月' : r.period.slice(8)),
      datasets: [{ label: '销售金额', data: d.rows.map(r => r.salesValue), backgroundColor: '#1f4e79' },
                 { label: '销售毛利', data: d.rows.map(r => r.profitValue), backgroundColor: '#e6a23c' }]
    }
  });
  const rows = d.rows.filter(r => r.salesValue || r.profitValue || r.resultValue || r.purchase !== '￥0.00');
  root.append(table([[first], ['销售金额', true], ['销售毛利', true], ['利润', true]],
    rows.map(r => [r.period, r.sales, r.profit, r.result]), ['合计', t.sales, t.profit, t.result], key + '-rows'));
}

async function show(path) {
  state.page = path;
  for (const b of document.querySelectorAll('#tabs button')) b.classList.toggle('on', b.dataset.page === path);
  const root = document.getElementById('page');
  const q = state.period[path] ? '?period=' + encodeURIComponent(state.period[path]) : '';
  const { status, body } = await api('/api/' + path + q);
  if (state.page !== path) return;
  clearCharts();
  root.replaceChildren();
  root.dataset.loaded = '';
  if (status === 401) { startLogin(body.error); return; }
  if (status !== 200) { root.append(el('p', { cls: 'error' }, body.error || ('错误 ' + status))); return; }
  draw[path](body, root);
  if (body.asOf) root.append(el('p', { cls: 'note' }, '数据时间 ' + body.asOf));
  root.dataset.loaded = path;
}

function startApp(session) {
  state.session = session;
  document.getElementById('login').hidden = true;
  document.getElementById('who').textContent = session.name;
  document.getElementById('logout').hidden = false;
  const tabs = document.getElementById('tabs');
  tabs.replaceChildren();
  for (const p of session.pages) {
    const b = el('button', { type: 'button', 'data-page': p.path }, p.title);
    b.addEventListener('click', () => show(p.path));
    tabs.append(b);
  }
  tabs.hidden = false;
  const page = document.getElementById('page');
  page.hidden = false;
  if (session.pages.length) show(session.pages[0].path);
  else page.replaceChildren(el('p', { cls: 'note' }, '您没有查看任何报表的权限。'));
}

function startLogin(message) {
  clearCharts();
  state.session = null;
  document.getElementById('tabs').hidden = true;
  document.getElementById('page').hidden = true;
  document.getElementById('logout').hidden = true;
  document.getElementById('who').textContent = '';
  document.getElementById('login').hidden = false;
  document.getElementById('login-error').textContent = message || '';
  document.getElementById('login-name').focus();
}

document.addEventListener('DOMContentLoaded', async () => {
  document.getElementById('login').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const name = document.getElementById('login-name').value;
    const password = document.getElementById('login-password').value;
    const { status, body } = await api('/api/login', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ name, password })
    });
    document.getElementById('login-password').value = '';
    if (status === 200) startApp(body);
    else document.getElementById('login-error').textContent = body.error || ('登录失败（' + status + '）');
  });
  document.getElementById('logout').addEventListener('click', async () => {
    await api('/api/logout', { method: 'POST' });
    startLogin('已退出');
  });
  const { status, body } = await api('/api/session');
  if (status === 200) startApp(body); else startLogin('');
});
