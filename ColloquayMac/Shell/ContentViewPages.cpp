// The pages and sheets of other areas that the main window shows. Each make* function is
// the one place where its view plugs in; until a view exists, a placeholder stands in.

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/ContentView.h"
#include "ColloquayMac/Shell/PlaceholderPage.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/DisplayTexts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {
namespace {

constexpr int meetingRole = Qt::UserRole + 1;

// Lists the projects with their meetings and selects them, until the sidebar view exists.
class SidebarList : public QListWidget {
public:
  explicit SidebarList(AppModel& model) : m_model(model) {
    setObjectName(QStringLiteral("sidebar"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setFrameShape(QFrame::NoFrame);
    setBackgroundRole(QPalette::AlternateBase);
    setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::AlternateBase);
    setViewportMargins(6, 8, 6, 8);
    setSpacing(2);
    QObject::connect(&model, &AppModel::meetingsChanged, this, [this] { rebuild(); });
    QObject::connect(&model, &AppModel::projectsChanged, this, [this] { rebuild(); });
    QObject::connect(&model, &AppModel::sidebarSelectionsChanged, this, [this] { showSelection(); });
    QObject::connect(this, &QListWidget::itemSelectionChanged, this, [this] { writeSelection(); });
    rebuild();
  }

private:
  void rebuild() {
    m_rebuilding = true;
    clear();
    QList<ProjectRecord> projects = m_model.projects();
    for (const ProjectRecord& project : projects) {
      auto* header = new QListWidgetItem(ProjectNameText::displayName(project), this);
      header->setFlags(Qt::ItemIsEnabled);
      header->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
      for (const MeetingRecord& meeting : m_model.meetings()) {
        if (meeting.projectID != project.id)
          continue;
        auto* row = new QListWidgetItem(QStringLiteral("    ") + meeting.title, this);
        row->setData(meetingRole, meeting.id);
      }
    }
    m_rebuilding = false;
    showSelection();
  }

  void showSelection() {
    m_rebuilding = true;
    for (int i = 0; i < count(); ++i) {
      QListWidgetItem* row = item(i);
      const QString id = row->data(meetingRole).toString();
      row->setSelected(!id.isEmpty() && m_model.sidebarSelections().contains(SidebarItem::meeting(id)));
    }
    m_rebuilding = false;
  }

  void writeSelection() {
    if (m_rebuilding)
      return;
    SidebarSelection selection;
    for (const QListWidgetItem* row : selectedItems())
      if (const QString id = row->data(meetingRole).toString(); !id.isEmpty())
        selection.insert(SidebarItem::meeting(id));
    m_model.setSidebarSelections(selection);
  }

  AppModel& m_model;
  bool m_rebuilding = false;
};

QString meetingTitle(const AppModel& model, const QString& meetingID) {
  for (const MeetingRecord& meeting : model.meetings())
    if (meeting.id == meetingID)
      return meeting.title;
  return meetingID;
}

} // namespace

QWidget* ContentView::makeSidebar() {
  return new SidebarList(m_model);
}

QWidget* ContentView::makePage(const DetailRoute& route) {
  switch (route.page) {
  case DetailRoute::Page::recording:
    return new PlaceholderPage(localized("录音中"), meetingTitle(m_model, route.recording.meetingID));
  case DetailRoute::Page::multiSelection:
    return new PlaceholderPage(localized("已选择 %lld 场会议", route.meetingIDs.size()), QString());
  case DetailRoute::Page::newRecording:
    // The form's level monitoring must not open the microphone before a privacy consent
    // is stored (the onboarding sheet is up over it until then).
    return new PlaceholderPage(localized("新建录音"), localized("录音表单将显示在这里"));
  case DetailRoute::Page::meeting: {
    auto* page = new PlaceholderPage(meetingTitle(m_model, route.meetingID),
                                     localized("会议详情将显示在这里"));
    connect(&m_model, &AppModel::meetingsChanged, page, [this, page, id = route.meetingID] {
      page->setTitle(meetingTitle(m_model, id));
    });
    return page;
  }
  case DetailRoute::Page::library:
    return new PlaceholderPage(libraryKindTitle(route.libraryKind), QString());
  }
  return new QWidget;
}

QDialog* ContentView::makeRenameSheet() {
  return nullptr;
}

QDialog* ContentView::makeDeletionSheet() {
  return nullptr;
}

QDialog* ContentView::makeOnboardingSheet(bool skipsServices) {
  (void)skipsServices;
  auto* sheet = new QDialog(window());
  sheet->setWindowTitle(localized("欢迎使用 Colloquay"));
  auto* text = new QLabel(localized("欢迎使用 Colloquay"), sheet);
  text->setFont(ColloquayTheme::serifFont(ColloquayTheme::TextStyle::title, QFont::Bold));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
  buttons->button(QDialogButtonBox::Close)->setText(localized("关闭"));
  connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
  auto* column = new QVBoxLayout(sheet);
  column->addWidget(text);
  column->addWidget(buttons);
  return sheet;
}

} // namespace tov
