/*
 * Builds the main window: a column of eight navigation buttons, a stack of seven pages of tool
 * buttons, a menu bar and a three-panel status bar with a one-second clock. The pages come from
 * the static PageButton tables. Each button keeps its right number as a tag and, when clicked,
 * opens its window by class name through OpenWindow, or runs a dialog through Exec. Most menu
 * items open nothing themselves; they click the page button whose caption matches. So BuildPages
 * must run before BuildMenus, and those captions must match. FormShow and Relogin refresh the
 * operator panel, the rights and the empty-admin-password warning.
 */
#include "main_frm.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app_env.h"
#include "backup_care.h"
#include "base_frm.h"
#include "dm.h"
#include "login_frm.h"
#include "lunar_qt.h"
#include "modal.h"
#include "msg.h"
#include "oper.h"
#include "serial_port.h"
#include "sys_set_frm.h"
#include "window_registry.h"

namespace {
QString U(const char* s) { return QString::fromUtf8(s); }

// One page button: caption, right, the window it opens and its mode.
struct PageButton {
  const char* name;
  const char* caption;
  int right;
  const char* window;
  // mode is passed to OpenWindow unchanged, so one window class can serve several buttons, e.g.
  // TSaleOutFrm with 1 for a sale and -1 for a return.
  int mode;
};

// Each table is in grid order: AddButton puts entry k at row k/4, column k%4. The caption is also
// the key that menus use to find a button, so it should be unique within its table.
const PageButton kSale[] = {
    {"fcImgBtn_SaleOut", "销售开单", 101, "TSaleOutFrm", 1},
    {"fcImgBtn_SaleBack", "销售退货", 102, "TSaleOutFrm", -1},
    {"fcImgBtn_SaleMoney", "销售收款", 104, "TPGMoneyMngFrm", 0},
    {"fcImgBtn_SaleQuery", "销售单查询", 103, "TLookTransNoFrm", 0},
    {"fcImgBtn_HkLog", "收款记录查询", 105, "ThkfkLogFrm", 0},
    {"fcImgBtn_CurStorage", "当前库存查询", 512, "TCurStorageReportFrm", 0},
    {"fcImgBtn_Pos", "前台POS销售", 106, "TPosSaleFrm", 0},
    {"fcImgBtn_Client", "客户资料", 604, "TClientMngFrm", 0},
    {"fcImgBtn_Goods", "商品资料", 601, "TGoodsMngFrm", 0},
    {"fcImgBtn_Category", "商品类别", 602, "TGoodsCategoryFrm", 0},
};
const PageButton kStock[] = {
    {"fcImgBtn_StockIn", "采购进货", 201, "TStockInFrm", 1},
    {"fcImgBtn_StockBack", "采购退货", 202, "TStockInFrm", -1},
    {"fcImgBtn_StockMoney", "采购付款", 204, "TPGMoneyMngFrm", 1},
    {"fcImgBtn_StockQuery", "采购单查询", 203, "TLookTransNoFrm", 1},
    {"fcImgBtn_FkLog", "付款记录查询", 205, "ThkfkLogFrm", 1},
    {"fcImgBtn_CurStorage", "当前库存查询", 512, "TCurStorageReportFrm", 0},
    {"fcImgBtn_Supplier", "供货商资料", 606, "TSupplierMngFrm", 0},
    {"fcImgBtn_Goods", "商品资料", 601, "TGoodsMngFrm", 0},
    {"fcImgBtn_Category", "商品类别", 602, "TGoodsCategoryFrm", 0},
};
const PageButton kStorage[] = {
    {"fcImgBtn_PD", "库存盘点", 301, "TStoragePDFrm", 0},
    {"fcImgBtn_QTBD", "其它库存变动", 302, "TQTStorageBDFrm", 0},
    {"fcImgBtn_CP", "商品批量调价", 303, "TGoodsCPFrm", 0},
    {"fcImgBtn_Warning", "库存预警", 304, "TStorageWorningFrm", 0},
    {"fcImgBtn_QTQuery", "其它库存变动查询", 305, "TQtKcBdRptFrm", 0},
    {"fcImgBtn_CurStorage", "当前库存查询", 502, "TCurStorageReportFrm", 0},
};
const PageButton kStat[] = {
    {"fcImgBtn_R501", "商品采购统计", 501, "TSaleNoReportFrm", 1},
    {"fcImgBtn_R502", "供货商供货统计", 502, "TSupCltReportFrm", 1},
    {"fcImgBtn_R503", "商品分类采购统计", 503, "TGoodsFLReportFrm", 1},
    {"fcImgBtn_R504", "商品销售统计", 504, "TSaleNoReportFrm", 0},
    {"fcImgBtn_R505", "商品分类销售统计", 505, "TGoodsFLReportFrm", 0},
    {"fcImgBtn_R506", "客户消费统计", 506, "TSupCltReportFrm", 0},
    {"fcImgBtn_R507", "销售毛利统计", 507, "TSaleMLReportFrm", 0},
    {"fcImgBtn_R508", "营业统计", 508, "TDayReportFrm", 0},
    {"fcImgBtn_R509", "客户充值统计", 509, "TFillMoneyFloodFrm", 0},
    {"fcImgBtn_R510", "销售收款分类统计", 510, "TPayMoneyFlFrm", 0},
    {"fcImgBtn_R511", "其它库存变动统计", 511, "TOtherChangeRptFrm", 0},
    {"fcImgBtn_R512", "当前库存统计", 512, "TCurStorageReportFrm", 0},
};
const PageButton kDaily[] = {
    {"fcImgBtn_DayRemind", "每日提醒", 101, "TDayRemindFrm", 0},
    {"fcImgBtn_RemindMng", "提醒管理", 401, "TRemindMngFrm", 0},
    {"fcImgBtn_Out", "其它支出", 403, "TEdtIOMoneyFrm", 1},
    {"fcImgBtn_In", "其它收入", 404, "TEdtIOMoneyFrm", 0},
    {"fcImgBtn_IOQuery", "其它收支查询", 405, "TInOutMoneyRepFrm", 0},
    {"fcImgBtn_DuiHuan", "积分兑换商品", 406, "TDuiHuanFrm", 0},
    {"fcImgBtn_DhQuery", "兑换商品查询", 407, "TDhQueryFrm", 0},
    {"fcImgBtn_Barcode", "打印商品条码", 408, "TBarcodePrintFrm", 0},
    {"fcImgBtn_ActionAdd", "添加促销商品", 604, "TGoodsActionEditFrm", 0},
    {"fcImgBtn_ActionMng", "促销活动管理", 602, "TGoodsActionMngFrm", 0},
};
const PageButton kBase[] = {
    {"fcImgBtn_Goods", "商品资料管理", 601, "TGoodsMngFrm", 0},
    {"fcImgBtn_Category", "商品类别管理", 602, "TGoodsCategoryFrm", 0},
    {"fcImgBtn_ChgGoods", "兑换商品管理", 603, "TChgGoodsMngFrm", 0},
    {"fcImgBtn_Client", "客户资料管理", 604, "TClientMngFrm", 0},
    {"fcImgBtn_Level", "客户级别管理", 605, "TLevelSetFrm", 0},
    {"fcImgBtn_Supplier", "供货商资料管理", 606, "TSupplierMngFrm", 0},
    {"fcImgBtn_PayMode", "收付款方式", 607, "TPayModeFrm", 0},
    {"fcImgBtn_InOutType", "其它收支类型", 608, "TInOutTypeFrm", 0},
    {"fcImgBtn_ChangeType", "库存变动类型", 609, "TStorageChangeTypeFrm", 0},
    {"fcImgBtn_Other", "颜色/尺码/品牌", 610, "TOtherSetFrm", 0},
};
const PageButton kSys[] = {
    {"fcImgBtn_SysSet", "系统设置", 701, "TSysSetFrm", 0},
    {"fcImgBtn_Oper", "操作员设置", 702, "TOperSetFrm", 0},
    {"fcImgBtn_Design", "报表样式设计", 704, "TReportDesignFrm", 0},
    {"fcImgBtn_Psw", "修改密码", 0, "TModPswFrm", 0},
    {"fcImgBtn_ClearDB", "数据库清理", 706, "TClearDBFrm", 0},
    {"fcImgBtn_SysLog", "系统日志", 705, "TSysLogFrm", 0},
    {"fcImgBtn_Import", "数据导入", 710, "TDataImportFrm", 0},
};

struct Nav {
  const char* name;
  const char* caption;
};
// The first seven entries are the pages in BuildPages order, and the eighth exits. The constructor
// loops exactly eight times over this array.
const Nav kNav[] = {{"fcImgBtn_Sale", "销售管理"},   {"fcImgBtn_Stock", "采购管理"}, {"fcImgBtn_Storage", "库存管理"},
                    {"fcImgBtn_Report", "报表统计"}, {"fcImgBtn_Daliy", "日常管理"}, {"fcImgBtn_Base", "基础资料"},
                    {"fcImgBtn_SysSet", "系统设置"}, {"fcImgBtn_Exit", "退出系统"}};

QIcon ButtonIcon(const QString& caption, bool firstChar = false) {
  // A plain coloured tile with the caption's first character.
  static const QColor colors[] = {QColor(52, 120, 198), QColor(46, 160, 110), QColor(214, 120, 40),
                                  QColor(160, 72, 170), QColor(200, 64, 72),  QColor(40, 150, 170)};
  QPixmap pix(48, 48);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  // The colour index is qHash of the caption modulo 6, so a given caption always gets the same
  // colour.
  p.setBrush(colors[qHash(caption) % 6]);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(pix.rect().adjusted(2, 2, -2, -2), 10, 10);
  p.setPen(Qt::white);
  QFont f;
  f.setPointSize(18);
  f.setBold(true);
  p.setFont(f);
  // The word that tells the buttons of a page apart ("销售退货" -> 退).
  QString word = caption;
  static const char* const prefixes[] = {"销售", "采购", "商品", "客户", "其它", "当前", "前台", "打印"};
  // Without firstChar, the first prefix that starts the caption and is shorter than it is removed.
  // For example, "商品资料管理" becomes "资料管理", and the tile shows 资. A caption equal to a prefix is
  // kept whole. Navigation buttons pass firstChar, so their first character is used as is.
  for (const char* prefix : prefixes) {
    if (firstChar) break;
    const QString pre = QString::fromUtf8(prefix);
    if (word.startsWith(pre) && word.size() > pre.size()) {
      word = word.mid(pre.size());
      break;
    }
  }
  // An empty caption draws no character, only the coloured tile.
  p.drawText(pix.rect(), Qt::AlignCenter, word.left(1));
  return QIcon(pix);
}

// Starts the first of some programs found on PATH, without a shell.
bool StartFirst(const QStringList& programs, QString* started = nullptr) {
  for (const QString& p : programs) {
    const QString path = QStandardPaths::findExecutable(p);
    // findExecutable returns empty for a name not on PATH. A program that is found but fails to
    // start is skipped in favour of the next one. No arguments are passed.
    if (!path.isEmpty() && QProcess::startDetached(path, {})) {
      if (started) *started = p;
      return true;
    }
  }
  return false;
}

const QStringList kEditors = {"gnome-text-editor", "gedit", "mousepad", "kate", "kwrite", "xed", "pluma",
                              "featherpad", "leafpad", "geany"};
const QStringList kCalculators = {"gnome-calculator", "kcalc", "galculator", "mate-calc", "qalculate-gtk",
                                  "speedcrunch", "xcalc"};

void OpenCalculator(QWidget* parent) {
  // Raise a running one when the desktop offers a way to; else start one.
  const QString wmctrl = QStandardPaths::findExecutable("wmctrl");
  // Without wmctrl nothing can be raised, so a new calculator is started even if one is already
  // running.
  if (!wmctrl.isEmpty()) {
    for (const QString& c : kCalculators) {
      QProcess pg;
      // pgrep -x matches the exact process name. Each probe waits at most 2000 ms, and the
      // programs are probed in kCalculators order.
      pg.start("pgrep", {"-x", c});
      if (pg.waitForFinished(2000) && pg.exitCode() == 0) {
        // The first running calculator found is raised, and nothing new starts, whatever wmctrl's
        // outcome.
        QProcess::startDetached(wmctrl, {"-x", "-a", c});
        return;
      }
    }
  }
  if (!StartFirst(kCalculators))
    msg::Warn(U("没有找到计算器程序，请安装一个（例如 galculator 或 gnome-calculator）。"), U(msg::kTitle), parent);
}

class TLunarCalendar : public QCalendarWidget {
 public:
  using QCalendarWidget::QCalendarWidget;

 protected:
  void paintCell(QPainter* p, const QRect& rect, QDate date) const override {
    // With an invalid date the base class paints only the cell's frame and fill. The Gregorian day
    // goes in the upper half and the lunar text in the lower half.
    QCalendarWidget::paintCell(p, rect, QDate());  // background only
    p->save();
    const bool selected = date == selectedDate();
    if (selected) p->fillRect(rect.adjusted(1, 1, -1, -1), palette().highlight());
    // Days from the neighbouring months, shown at the edges of the grid, are drawn grey unless
    // selected.
    const bool inMonth = date.month() == monthShown();
    p->setPen(selected ? palette().highlightedText().color() : (inMonth ? palette().text().color() : Qt::gray));
    QFont f = p->font();
    f.setPointSize(11);
    p->setFont(f);
    p->drawText(rect.adjusted(0, 2, 0, -rect.height() / 2), Qt::AlignHCenter | Qt::AlignBottom, QString::number(date.day()));
    f.setPointSize(8);
    p->setFont(f);
    // On the first day of a lunar month (初一), the lunar month name replaces the day name.
    const QString day = LunarDayName(date) == U("初一") ? LunarMonthName(date) : LunarDayName(date);
    p->drawText(rect.adjusted(0, rect.height() / 2, 0, -2), Qt::AlignHCenter | Qt::AlignTop, day);
    p->restore();
  }
};
}  // namespace

void ShowLunarCalendar(QWidget* parent) {
  // The dialog lives on the stack and owns the calendar and the label through its layout, so all
  // of them go away when this function returns.
  QDialog d(parent);
  d.setWindowTitle(U("万年历"));
  auto* cal = new TLunarCalendar;
  cal->setGridVisible(true);
  cal->setMinimumSize(520, 380);
  auto* info = new QLabel;
  info->setAlignment(Qt::AlignCenter);
  auto show = [cal, info] {
    const QDate d = cal->selectedDate();
    info->setText(d.toString("yyyy-MM-dd") + U("  农历：") + LunarDateText(d));
  };
  QObject::connect(cal, &QCalendarWidget::selectionChanged, &d, show);
  // Run once now, so the label matches the initially selected date before any change.
  show();
  auto* l = new QVBoxLayout(&d);
  l->addWidget(cal);
  l->addWidget(info);
  ui::ExecModal(&d);
}

// ---------------------------------------------------------------- pages

TFrameBase::TFrameBase(const QString& name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(30, 30, 30, 30);
  grid_ = new QGridLayout;
  grid_->setSpacing(18);
  outer->addLayout(grid_);
  outer->addStretch(1);
}

// The fourth parameter is unused. For example, the sixth button (count_ 5) lands at row 1, column
// 1. Stretching column 4 keeps the four used columns packed to the left.
QToolButton* TFrameBase::AddButton(const QString& objectName, const QString& caption, int right, const QString&) {
  auto* b = new QToolButton(this);
  b->setObjectName(objectName);
  b->setText(caption);
  b->setIcon(ButtonIcon(caption));
  b->setIconSize(QSize(48, 48));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  b->setMinimumSize(132, 96);
  b->setCursor(Qt::PointingHandCursor);
  // The right number is stored as the button's tag. BuildMenus reads it back with WidgetTag for
  // the menu items that copy it.
  SetWidgetTag(b, right);
  grid_->addWidget(b, count_ / 4, count_ % 4, Qt::AlignLeft | Qt::AlignTop);
  grid_->setColumnStretch(4, 1);
  ++count_;
  // The map is keyed by caption. A repeated caption replaces the earlier entry, so menus would
  // click the later button.
  buttons.insert(caption, b);
  return b;
}

// ---------------------------------------------------------------- main window

std::function<bool(QWidget*)> TForm1::ExitHook;

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString("%1V%2(%3)").arg(U("朔嘉服装销售管理系统"), "4.6", U("标准版")));
  setObjectName("Form1");

  auto* center = new QWidget;
  auto* h = new QHBoxLayout(center);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  auto* nav = new QWidget;
  nav->setObjectName("Panel2");
  nav->setFixedWidth(150);
  nav->setStyleSheet(
      "#Panel2 { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #1f4e8c, stop:1 #12325c); }"
      "#Panel2 QToolButton { color: white; border: none; padding: 8px; font-size: 15px; }"
      "#Panel2 QToolButton:hover { color: yellow; }"
      "#Panel2 QToolButton:checked { background: rgba(255,255,255,40); color: yellow; }");
  auto* navLayout = new QVBoxLayout(nav);
  navLayout->setContentsMargins(6, 12, 6, 12);
  // The first seven buttons are checkable and auto-exclusive among their siblings, so exactly one
  // page stays highlighted. The eighth only closes the window.
  for (int i = 0; i < 8; ++i) {
    auto* b = new QToolButton;
    b->setObjectName(kNav[i].name);
    b->setText(U(kNav[i].caption));
    b->setIcon(ButtonIcon(U(kNav[i].caption), true));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCheckable(i < 7);
    b->setAutoExclusive(i < 7);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("page", i);
    navLayout->addWidget(b);
    navButtons.append(b);
    // i is captured by value, so each button keeps its own index.
    connect(b, &QToolButton::clicked, this, [this, i] {
      if (i == 7) close();
      else ShowPage(i);
    });
  }
  navLayout->addStretch();
  pages_ = new QStackedWidget;
  pages_->setObjectName("Panel3");
  pages_->setStyleSheet("#Panel3 QToolButton { font-size: 14px; } #Panel3 QToolButton:hover { color: #c08000; }");
  h->addWidget(nav);
  h->addWidget(pages_, 1);
  setCentralWidget(center);
  // BuildPages must come first, because the menu items look up page buttons by caption.
  BuildPages();
  BuildMenus();

  // The panels take the room their texts need (the clock's panel keeps the
  // widest it has shown, so it does not jump every second); the clock's
  // panel takes what is left.
  for (int i = 0; i < 3; ++i) {
    panels[i] = new QLabel;
    panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    statusBar()->addWidget(panels[i], i == 1 ? 1 : 0);
  }
  AdminPswNote = new QLabel(U("系统管理员（000）的密码为空，任何人都可以用它登录，请尽快设置密码！"));
  AdminPswNote->setObjectName("AdminPswNote");
  AdminPswNote->setStyleSheet("color: #c00000; font-weight: bold;");
  AdminPswNote->hide();
  // The warning sits at the right of the status bar and stays hidden until UpdateAdminNote finds
  // an empty admin password.
  statusBar()->addPermanentWidget(AdminPswNote);
  panels[0]->setText(U("朔嘉服装销售管理系统 V4.6"));
  panels[1]->setAlignment(Qt::AlignCenter);
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, &TForm1::Timer1Timer);
  timer->start(1000);
  // Called once now, so the clock panel is filled before the first tick.
  Timer1Timer();
  ShowPage(0);
  resize(1100, 720);
}

void TForm1::BuildPages() {
  struct PageDef {
    TFrameBase** frame;
    const char* name;
    const PageButton* buttons;
    int count;
    // When checkRight is set, a click first passes CheckRight on the button. Only the sale,
    // storage and system pages set it.
    bool checkRight;
  };
  const PageDef defs[] = {
      {&SaleFrame1, "SaleFrame1", kSale, int(std::size(kSale)), true},
      {&StockFrame1, "StockFrame1", kStock, int(std::size(kStock)), false},
      {&StorageMngFrame1, "StorageMngFrame1", kStorage, int(std::size(kStorage)), true},
      {&StatFrame1, "StatFrame1", kStat, int(std::size(kStat)), false},
      {&DailyMngFrame1, "DailyMngFrame1", kDaily, int(std::size(kDaily)), false},
      {&BaseSetFrame1, "BaseSetFrame1", kBase, int(std::size(kBase)), false},
      {&SysSetFrame1, "SysSetFrame1", kSys, int(std::size(kSys)), true},
  };
  for (const PageDef& d : defs) {
    auto* frame = new TFrameBase(d.name);
    *d.frame = frame;
    for (int i = 0; i < d.count; ++i) {
      const PageButton& pb = d.buttons[i];
      QToolButton* b = frame->AddButton(pb.name, U(pb.caption), pb.right, QString());
      // The window name is copied into a QString, so the lambda owns its captures. b is the button
      // itself, which CheckRight receives.
      const QString window = pb.window;
      const int mode = pb.mode, right = pb.right;
      const bool check = d.checkRight;
      connect(b, &QToolButton::clicked, this, [this, b, window, mode, right, check] {
        if (check && !CheckRight(b)) return;
        // Two names bypass OpenWindow. TSysSetFrm runs only when HasRight(right) holds, and
        // TModPswFrm always runs, whatever its right.
        if (window == "TSysSetFrm") {
          if (HasRight(right)) Exec<TSysSetFrm>(this);
        } else if (window == "TModPswFrm") {
          Exec<TModPswFrm>(this);
        } else {
          OpenWindow(window, this, mode, right);
        }
      });
    }
    pages_->addWidget(frame);
  }
}

void TForm1::BuildMenus() {
  // Each action carries its right as its tag and is stored in actions under "menu/caption", e.g.
  // "系统设置/备份数据库".
  auto item = [this](QMenu* m, const QString& menu, const char* caption, int right, std::function<void()> f) {
    QAction* a = m->addAction(U(caption));
    SetWidgetTag(a, right);
    connect(a, &QAction::triggered, this, f);
    actions.insert(menu + "/" + U(caption), a);
    return a;
  };
  // The handler clicks the page button with that caption, so the button's own right check and
  // window choice apply. A caption with no button does nothing, because value() returns null.
  auto click = [](TFrameBase* page, const char* caption) {
    return [page, caption] {
      if (QToolButton* b = page->buttons.value(QString::fromUtf8(caption))) b->click();
    };
  };
  QMenu* sys = menuBar()->addMenu(U("系统设置"));
  const QString s = U("系统设置");
  item(sys, s, "系统设置", 701, click(SysSetFrame1, "系统设置"));
  item(sys, s, "操作员设置", 702, click(SysSetFrame1, "操作员设置"));
  // Items with no page button do their own right check, or none.
  item(sys, s, "前台快捷键设置", 703, [this] { if (HasRight(703)) Exec<TShortkeySetFrm>(this); });
  item(sys, s, "公司信息设置", 0, [this] { Exec<TComInfoFrm>(this); });
  item(sys, s, "报表样式设计", 704, click(SysSetFrame1, "报表样式设计"));
  sys->addSeparator();
  item(sys, s, "暂时锁屏", 0, [this] { Exec<TLockSysFrm>(this); });
  item(sys, s, "修改密码", 0, click(SysSetFrame1, "修改密码"));
  item(sys, s, "系统日志", 705, click(SysSetFrame1, "系统日志"));
  item(sys, s, "数据库清理", 706, click(SysSetFrame1, "数据库清理"));
  item(sys, s, "数据导入", 710, click(SysSetFrame1, "数据导入"));
  item(sys, s, "备份数据库", 707, [this] { OpenWindow("TBackDBFrm", this, 0, 707); });
  item(sys, s, "还原数据库", 708, [this] { OpenWindow("TBackDBFrm", this, 1, 708); });
  sys->addSeparator();
  item(sys, s, "重新登录", 0, [this] { Relogin(); });
  item(sys, s, "退出系统", 0, [this] { close(); });

  QMenu* base = menuBar()->addMenu(U("基础资料"));
  const QString b = U("基础资料");
  const struct { const char* item; int right; const char* button; } baseItems[] = {
      {"商品资料", 601, "商品资料管理"},   {"商品类别", 602, "商品类别管理"},     {"兑换商品设置", 603, "兑换商品管理"},
      {"客户资料", 604, "客户资料管理"},   {"客户级别设置", 605, "客户级别管理"}, {"供货商资料", 606, "供货商资料管理"},
      {"付款方式", 607, "收付款方式"},     {"收支类型", 608, "其它收支类型"},     {"库存变动类型", 609, "库存变动类型"},
      {"颜色/尺码/品牌设置", 610, "颜色/尺码/品牌"}};
  // Here the menu captions differ from the button captions, so each entry names the button to
  // click.
  for (const auto& it : baseItems) item(base, b, it.item, it.right, click(BaseSetFrame1, it.button));

  QMenu* sale = menuBar()->addMenu(U("销售管理"));
  const QString sa = U("销售管理");
  item(sale, sa, "销售出库", 101, click(SaleFrame1, "销售开单"));
  item(sale, sa, "销售退货", 102, click(SaleFrame1, "销售退货"));
  item(sale, sa, "销售单查询", 103, click(SaleFrame1, "销售单查询"));
  item(sale, sa, "销售收款", 104, click(SaleFrame1, "销售收款"));
  item(sale, sa, "收款历史查询", 105, click(SaleFrame1, "收款记录查询"));

  QMenu* stock = menuBar()->addMenu(U("采购管理"));
  const QString st = U("采购管理");
  item(stock, st, "采购入库", 201, click(StockFrame1, "采购进货"));
  item(stock, st, "采购退货", 202, click(StockFrame1, "采购退货"));
  item(stock, st, "采购单查询", 203, click(StockFrame1, "采购单查询"));
  item(stock, st, "采购付款", 204, click(StockFrame1, "采购付款"));
  item(stock, st, "付款历史查询", 205, click(StockFrame1, "付款记录查询"));

  QMenu* storage = menuBar()->addMenu(U("库存管理"));
  const QString sm = U("库存管理");
  // Here the menu caption equals the button caption, and the right is read back from that button's
  // tag, so the page tables stay the one source of these numbers.
  for (const char* c : {"库存盘点", "其它库存变动", "商品批量调价", "库存预警", "其它库存变动查询"})
    item(storage, sm, c, WidgetTag(StorageMngFrame1->buttons.value(U(c))), click(StorageMngFrame1, c));

  QMenu* daily = menuBar()->addMenu(U("日常管理"));
  const QString dm = U("日常管理");
  item(daily, dm, "每日提醒", 0, click(DailyMngFrame1, "每日提醒"));
  item(daily, dm, "提醒管理", 401, click(DailyMngFrame1, "提醒管理"));
  item(daily, dm, "客户充值", 402, [this] { OpenWindow("TMemFillMoneyFrm", this, 0, 402); });
  for (const char* c : {"其它支出", "其它收入", "其它收支查询", "积分兑换商品", "兑换商品查询", "打印商品条码"})
    item(daily, dm, c, WidgetTag(DailyMngFrame1->buttons.value(U(c))), click(DailyMngFrame1, c));

  QMenu* stat = menuBar()->addMenu(U("统计报表"));
  const QString sr = U("统计报表");
  for (const char* c : {"商品采购统计", "供货商供货统计", "商品分类采购统计", "商品销售统计", "商品分类销售统计",
                        "客户消费统计", "销售毛利统计", "营业统计", "客户充值统计"})
    item(stat, sr, c, WidgetTag(StatFrame1->buttons.value(U(c))), click(StatFrame1, c));
  // The menu caption differs from the button's, so the right is written out here.
  item(stat, sr, "收付款分类统计", 510, click(StatFrame1, "销售收款分类统计"));
  item(stat, sr, "其它库存变动统计", 511, click(StatFrame1, "其它库存变动统计"));
  item(stat, sr, "当前库存统计", 512, click(StatFrame1, "当前库存统计"));

  QMenu* tools = menuBar()->addMenu(U("辅助工具"));
  const QString t = U("辅助工具");
  item(tools, t, "记事本", 0, [this] {
    // Editors are tried in kEditors order, and a warning shows only when none can be started.
    if (!StartFirst(kEditors))
      msg::Warn(U("没有找到文本编辑器程序，请安装一个（例如 mousepad 或 gedit）。"), U(msg::kTitle), this);
  });
  item(tools, t, "计算器", 0, [this] { OpenCalculator(this); });
  item(tools, t, "万年历", 0, [this] { ShowLunarCalendar(this); });
  item(tools, t, "短信群发", 0, [this] {
    // Only shows this explanation; nothing is sent from here.
    msg::Info(U("短信群发由外部短信程序完成：短信程序放在本程序目录中，通过会员数据插件 libnotilink.so "
                "读取“所有会员”或“当天生日会员”的手机号码后发送。"),
              U(msg::kTitle), this);
  });

  QMenu* help = menuBar()->addMenu(U("软件帮助"));
  const QString hp = U("软件帮助");
  item(help, hp, "帮助.....", 0, [this] {
    const QString file = app::AppPath() + "help.html";
    // help.html is looked for directly under app::AppPath(). A missing file, or a failed open,
    // shows the path that was tried.
    if (!QFile::exists(file) || !QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
      msg::Warn(U("不能打开帮助文件：") + file, U(msg::kTitle), this);
  });
  item(help, hp, "关于软件", 0, [this] { Exec<TAboutFrm>(this); });
}

void TForm1::ShowPage(int page) {
  // Only 0..6 are pages; 7 (exit) and any other value are ignored. Checking the nav button keeps
  // the highlight in step when the page changes from code.
  if (page < 0 || page > 6) return;
  pages_->setCurrentIndex(page);
  navButtons[page]->setChecked(true);
}

int TForm1::CurrentPage() const { return pages_->currentIndex(); }

void TForm1::FormShow() {
  // Shows the operator stored in app::CurOperName at the time of the call.
  panels[2]->setText(U("当前操作员：") + app::CurOperName);
  ShowPage(0);
  ApplyRights(this);
  UpdateAdminNote();
  // A scheduled backup that failed since the last start is told once.
  backup::ShowFailureNote(app::AppPath(), this);
}

void TForm1::UpdateAdminNote() {
  // The connection is closed on purpose while a backup runs: not reopened here.
  if (!DM().IsOpen()) return;
  try {
    // The admin is the operid "000" row. The warning shows only for a valid result whose text is
    // empty; any other password, or an invalid result, hides it.
    const QVariant psw = DM().Scalar("select psw from operinfo where operid=:id", {"000"});
    AdminPswNote->setVisible(psw.isValid() && psw.toString().isEmpty());
  } catch (const EDbError&) {
  }
}

void TForm1::changeEvent(QEvent* e) {
  // Back from a window that may have set the password.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) UpdateAdminNote();
  QMainWindow::changeEvent(e);
}

void TForm1::Timer1Timer() {
  // dayOfWeek gives 1 for Monday through 7 for Sunday. The % 7 maps Sunday to 0, which matches the
  // array starting with 星期天.
  static const char* const days[] = {"星期天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
  const QDateTime now = QDateTime::currentDateTime();
  panels[1]->setText(now.toString("yyyy-MM-dd HH:mm:ss") + " " + U(days[now.date().dayOfWeek() % 7]) + U(" 农历：") +
                     LunarDateText(now.date()));
  const int need = panels[1]->sizeHint().width();
  if (need > panels[1]->minimumWidth()) panels[1]->setMinimumWidth(need);
}

bool TForm1::Relogin() {
  // The main window hides while the modal login runs and shows again whatever the outcome. After a
  // cancel, the previous operator and rights stay in force.
  hide();
  TLoginFrm login(this);
  const bool ok = ui::ExecModal(&login) == QDialog::Accepted;
  show();
  if (ok) {
    panels[2]->setText(U("当前操作员：") + app::CurOperName);
    ApplyRights(this);
    UpdateAdminNote();
    // Clicking the first nav button goes through the same handler as a user's click, not straight
    // to ShowPage.
    navButtons[0]->click();
  }
  return ok;
}

void TForm1::closeEvent(QCloseEvent* e) {
  // An ExitHook that returns false cancels the close. With no hook set, closing always proceeds.
  if (ExitHook && !ExitHook(this)) {
    e->ignore();
    return;
  }
  e->accept();
}
