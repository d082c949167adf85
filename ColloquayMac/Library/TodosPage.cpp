#include "ColloquayMac/Library/TodosPage.h"


#include "ColloquayMac/Library/LibraryWidgets.h"
#include "ColloquayMac/Library/TodoRow.h"
#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/DisclosureButton.h"
#include "ColloquayMac/Shell/NamePicker.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/SearchField.h"
#include "ColloquayMac/Shell/SegmentedPicker.h"
#include "TovCore/Support/Localized.h"
#include "TovEngine/EngineEnvironment.h"
#include "TovStore/Database/AppDatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace tov {
namespace {

// Height of a collapsed row. layout also caps the parts at it, so they keep to the top of a taller
// cell.
constexpr int rowHeight = 30;
constexpr int gap = 8;

// Where the parts of a collapsed row lie.
struct RowGeometry {
  QRect check;
  QRect disclosure;
  QRect task;
  QRect owner;
  QRect due;
  QRect meeting;
  QRect time;
};

// Draws the summary of a collapsed todo and answers clicks on its parts: the done box, the
// meeting's title, and anywhere else to expand the row.
class TodoListDelegate : public QStyledItemDelegate {
public:
  // The page is also the QObject parent and so deletes the delegate, since a view takes no
  // ownership of the delegate it is given; m_page therefore stays valid.
  TodoListDelegate(AppModel& model, TodosPage& page)
      : QStyledItemDelegate(&page), m_model(model), m_page(page) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const TodoRecord& todo = todoAt(index);
    if (m_page.expandedID() == todo.id)
      return;  // the row's own widget covers it
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const RowGeometry geometry = layout(option, todo);
    QStyleOptionButton box;
    box.rect = geometry.check;
    // A fresh option carries no state flags, and without State_Enabled the style would draw the
    // box as disabled.
    box.state = QStyle::State_Enabled |
                (todo.status == TodoStatus::done ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
    DisclosureButton::paintArrow(*painter, geometry.disclosure, false, widget);

    painter->save();
    QFont taskFont = font();
    taskFont.setStrikeOut(todo.status == TodoStatus::done);
    painter->setFont(taskFont);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(geometry.task, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(taskFont).elidedText(todo.task, Qt::ElideRight,
                                                        geometry.task.width()));
    painter->setFont(font());
    const QColor secondary = ColloquayTheme::current(ColloquayTheme::SystemColor::secondaryLabel);
    painter->setPen(secondary);
    painter->drawText(geometry.owner, Qt::AlignLeft | Qt::AlignVCenter, ownerText(todo));
    painter->drawText(geometry.due, Qt::AlignLeft | Qt::AlignVCenter, dueText(todo));
    // The link colour marks a title that a click opens. The text for a deleted meeting keeps the
    // secondary pen set above, and a click on it expands the row instead.
    if (const std::optional<QString> title = meetingTitle(todo)) {
      painter->setPen(option.palette.color(QPalette::Link));
      painter->drawText(geometry.meeting, Qt::AlignLeft | Qt::AlignVCenter, *title);
    } else if (todo.sourceMeetingID) {
      painter->drawText(geometry.meeting, Qt::AlignLeft | Qt::AlignVCenter,
                        localized("（已删除的会议）"));
    }
    painter->setPen(secondary);
    painter->drawText(geometry.time, Qt::AlignLeft | Qt::AlignVCenter, todo.sourceTimeText);
    painter->restore();
  }

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override {
    // The height of the expanded row comes from its widget, so the view has to ask again whenever
    // that widget grows or shrinks; relayoutExpandedRow makes it do so.
    if (const TodoRow* row = m_page.expandedRow();
        row && m_page.expandedID() == todoAt(index).id)
      return {option.rect.width(), row->sizeHint().height()};
    return {option.rect.width(), rowHeight};
  }

  // Acts on the mouse release and reports other events as not handled. The hit test uses the same
  // layout as paint, so the parts that answer a click lie where they were drawn.
  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonRelease)
      return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A copy, so the ids handed to the page do not refer into the model's rows, which a refresh
    // replaces.
    const TodoRecord todo = todoAt(index);
    const RowGeometry geometry = layout(option, todo);
    const QPoint at = mouse->position().toPoint();
    // The box is 16 pixels wide but takes clicks up to 4 pixels around it. That makes a 24 pixel
    // target, which still fits the 30 pixel row.
    if (geometry.check.adjusted(-4, -4, 4, 4).contains(at))
      m_page.toggleDone(todo.id);
    else if (todo.sourceMeetingID && meetingTitle(todo) && geometry.meeting.contains(at))
      m_page.openSourceMeeting(*todo.sourceMeetingID);
    else
      m_page.setExpandedID(todo.id);
    return true;
  }

private:
  // The cast is unchecked: the list must show the KeyedListModel itself, with no proxy model in
  // between.
  [[nodiscard]] static const TodoRecord& todoAt(const QModelIndex& index) {
    const auto* model = static_cast<const KeyedListModel<TodoRecord>*>(index.model());
    return model->row(index.row());
  }
  [[nodiscard]] static QFont font() {
    return ColloquayTheme::font(ColloquayTheme::TextStyle::callout);
  }
  [[nodiscard]] static QString ownerText(const TodoRecord& todo) {
    return todo.ownerText.isEmpty() ? localized("负责人 —") : todo.ownerText;
  }
  [[nodiscard]] static QString dueText(const TodoRecord& todo) {
    return todo.dueText.isEmpty() ? localized("截止 —") : todo.dueText;
  }
  [[nodiscard]] std::optional<QString> meetingTitle(const TodoRecord& todo) const {
    if (!todo.sourceMeetingID)
      return std::nullopt;
    for (const MeetingRecord& meeting : m_model.meetings())
      if (meeting.id == *todo.sourceMeetingID)
        return shownText(meeting.title);
    return std::nullopt;
  }
  // From the right: time, meeting, due, owner; the task takes what is left.
  [[nodiscard]] RowGeometry layout(const QStyleOptionViewItem& option,
                                   const TodoRecord& todo) const {
    // The font paint uses for the parts measured here; another one would make the widths wrong for
    // the drawn text.
    const QFontMetrics metrics(font());
    const QRect area = option.rect.adjusted(6, 0, -6, 0);
    const int top = area.top();
    const int height = qMin(area.height(), rowHeight);
    RowGeometry geometry;
    // Centred in the row: at a height of 30 the 16 pixel box starts (30 - 16) / 2 = 7 pixels below
    // the top.
    geometry.check = QRect(area.left(), top + (height - 16) / 2, 16, 16);
    constexpr int arrow = DisclosureButton::arrowSize;
    geometry.disclosure = QRect(geometry.check.right() + gap, top + (height - arrow) / 2, arrow, arrow);
    int right = area.right();
    // Cuts a part as wide as its text off the right end, then moves that end left by the width and
    // a gap. In a row 600 wide at x 0, right starts at 593; a time 50 wide gets x 543 and leaves
    // right at 535. An empty text takes no room, not even the gap, so the next part moves up into
    // its place.
    const auto take = [&](const QString& text) {
      if (text.isEmpty())
        return QRect(right, top, 0, height);
      const int width = metrics.horizontalAdvance(text);
      const QRect rect(right - width, top, width, height);
      right -= width + gap;
      return rect;
    };
    geometry.time = take(todo.sourceTimeText);
    geometry.meeting = take(todo.sourceMeetingID
                                ? meetingTitle(todo).value_or(localized("（已删除的会议）"))
                                : QString());
    geometry.due = take(dueText(todo));
    geometry.owner = take(ownerText(todo));
    const int left = geometry.disclosure.right() + gap;
    // Long texts on the right can push right past left; the task then gets width 0 instead of a
    // negative one.
    geometry.task = QRect(left, top, qMax(0, right - left), height);
    return geometry;
  }

  AppModel& m_model;
  TodosPage& m_page;
};

} // namespace

TodosPage::TodosPage(AppModel& model, QString projectID, QWidget* parent, TodoStatusFilter status,
                     QString query)
    : LibraryPage(model, std::move(projectID), LibraryKind::todos, parent),
      m_query(std::move(query)) {
  setObjectName(QStringLiteral("todosPage"));
  setWindowTitle(localized("待办"));
  m_todos = new KeyedListModel<TodoRecord>([](const TodoRecord& todo) -> const QString& { return todo.id; },
                                           [](const TodoRecord& todo, int role) -> QVariant {
                                             if (role == Qt::DisplayRole)
                                               return todo.task;
                                             return {};
                                           },
                                           this);

  auto* column = new QVBoxLayout(this);
  column->setSpacing(8);
  auto* bar = new QHBoxLayout;
  QStringList statusTitles;
  // Segments are added in the order of allTodoStatusFilters; showStatus and the chosen handler
  // both convert between index and filter by that order.
  for (const TodoStatusFilter filter : allTodoStatusFilters)
    statusTitles << title(filter);
  // The shared picker fills the chosen segment: a pressed-in button barely shows when dark.
  m_statusPicker = new SegmentedPicker(statusTitles);
  m_statusPicker->setObjectName(QStringLiteral("statusPicker"));
  m_statusPicker->setFixedWidth(240);
  bar->addWidget(m_statusPicker);
  bar->addSpacing(12);
  bar->addWidget(new QLabel(localized("负责人")));
  m_owner = new NamePicker;
  m_owner->setObjectName(QStringLiteral("ownerPicker"));
  m_owner->setFixedWidth(200);
  bar->addWidget(m_owner);
  bar->addStretch();
  // The search field and the new button have a row of their own, as a toolbar above the
  // filters: all four in one row do not fit the detail column of a small window.
  auto* toolbar = new QHBoxLayout;
  m_searchBox = new SearchField(localized("搜索待办"));
  m_search = m_searchBox->lineEdit();
  auto* create = new QPushButton(Icons::icon(Icons::Symbol::add), localized("新建待办"));
  create->setObjectName(QStringLiteral("newButton"));
  m_searchBox->fitHeight(create->sizeHint().height());
  toolbar->addWidget(m_searchBox, 1);
  toolbar->addWidget(create);
  column->addLayout(toolbar);
  column->addLayout(bar);

  m_list = new QListView;
  m_list->setObjectName(QStringLiteral("todoList"));
  m_list->setModel(m_todos);
  m_list->setItemDelegate(new TodoListDelegate(m_model, *this));
  m_list->setSelectionMode(QAbstractItemView::NoSelection);
  // Scrolling by whole items would jump over an expanded row, which can be much taller than the
  // others.
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setMouseTracking(true);
  m_emptyState =
      addListWithEmptyState(*column, m_list, Icons::Symbol::checklist, localized("没有待办"));

  // The starting filters are put into the widgets before the signals are connected, so the list is
  // not refreshed while the page is still being built.
  showStatus(status);
  m_search->setText(m_query);

  connect(m_statusPicker, &SegmentedPicker::chosen, this, [this](int index) {
    setStatus(allTodoStatusFilters[static_cast<std::size_t>(index)]);
  });
  // activated is raised by the user's choice and not by setCurrentIndex, so the page can move the
  // picker itself without coming back here. The entry for all owners carries an empty id, which
  // becomes no owner filter.
  connect(m_owner, &QComboBox::activated, this, [this](int index) {
    const QString id = m_owner->itemData(index).toString();
    setOwnerID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
  });
  connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_query = text;
    refreshList();
  });
  connect(create, &QPushButton::clicked, this, [this] { addTodo(); });
  // Meeting titles are looked up while painting, so a repaint is enough and the rows need not be
  // filtered again.
  connect(&m_model, &AppModel::meetingsChanged, m_list->viewport(),
          qOverload<>(&QWidget::update));

  // The owners come first, since refreshOwners may drop m_ownerID, by which refreshList filters.
  // Both accept a null m_library and then show the picker with its first entry alone and an empty
  // list.
  refreshOwners();
  refreshList();
  startLoading();
}

void TodosPage::libraryChanged() {
  refreshOwners();
  for (const TodoRecord& todo : m_library->todos)
    if (const auto editor = m_editors.value(todo.id); editor && editor->todo != todo)
      editor->follow(todo);
  refreshList();
}

TodosPage::~TodosPage() = default;

TodoRow* TodosPage::expandedRow() const {
  return m_expandedRow;
}

void TodosPage::setStatus(TodoStatusFilter status) {
  showStatus(status);
  refreshList();
}

// The status must be one of allTodoStatusFilters; for a missing one the search would end one past
// the last segment.
void TodosPage::showStatus(TodoStatusFilter status) {
  m_status = status;
  m_statusPicker->setCurrentIndex(static_cast<int>(
      std::find(allTodoStatusFilters.begin(), allTodoStatusFilters.end(), status) -
      allTodoStatusFilters.begin()));
}

void TodosPage::showExpanded(TodoStatusFilter status, const QString& todoID) {
  showStatus(status);
  m_ownerID.reset();
  m_owner->setCurrentIndex(0);
  m_searchBox->showTextQuietly(QString());
  // Cleared by hand, so that the filter does not depend on the search field raising textChanged.
  m_query.clear();
  m_expandedID = todoID;
  refreshList();
}

void TodosPage::setOwnerID(const std::optional<QString>& personID) {
  m_ownerID = personID;
  const int at = m_owner->findData(personID.value_or(QString()));
  m_owner->setCurrentIndex(at < 0 ? 0 : at);
  refreshList();
}

// setText raises textChanged for a different text alone, so the query is stored and the list
// refreshed here for an unchanged text too.
void TodosPage::setQuery(const QString& query) {
  m_search->setText(query);
  m_query = query;
  refreshList();
}

void TodosPage::setExpandedID(const std::optional<QString>& todoID) {
  if (todoID == m_expandedID)
    return;
  m_expandedID = todoID;
  refreshExpandedRow();
}

void TodosPage::applyLibraryFocus() {
  const std::optional<QString> itemID = takeLibraryFocus();
  if (itemID)
    showExpanded(TodoStatusFilter::all, *itemID);
}

void TodosPage::refreshOwners() {
  const QList<PersonRecord> people = m_library ? m_library->people : QList<PersonRecord>();
  // The flag matters for a project without people: the empty list equals the initial
  // m_ownerChoices, and without the flag the picker would never get its entry for all owners.
  if (m_ownerChoicesShown && people == m_ownerChoices)
    return;
  m_ownerChoices = people;
  m_ownerChoicesShown = true;
  // A chosen owner who left the library falls back to every owner.
  if (m_ownerID && std::none_of(people.begin(), people.end(),
                                [this](const PersonRecord& p) { return p.id == *m_ownerID; }))
    m_ownerID.reset();
  // Clearing and refilling moves the current index; the blocker keeps those steps from reaching
  // listeners as changes.
  const QSignalBlocker blocker(m_owner);
  m_owner->clear();
  m_owner->addItem(localized("全部负责人"), QString());
  for (const PersonRecord& person : people)
    m_owner->addItem(person.name, person.id);
  // The owner is found again by id because positions shift: someone chosen at index 2 moves to 3
  // when a person is added ahead of them.
  const int at = m_owner->findData(m_ownerID.value_or(QString()));
  m_owner->setCurrentIndex(at < 0 ? 0 : at);
}

// The one place that fills m_todos. The expanded row is refreshed afterwards because its index
// depends on the new rows.
void TodosPage::refreshList() {
  m_todos->setRows(filterTodos(m_library ? m_library->todos : QList<TodoRecord>(), m_status,
                               m_ownerID, m_query));
  m_emptyState->setVisible(m_todos->rowCount() == 0);
  refreshExpandedRow();
}

// The expanded todo, when listed, gets its row widget; every other row is painted.
void TodosPage::refreshExpandedRow() {
  // Without an expanded id the index is invalid, and the test below stops there before it would
  // read m_expandedID.
  const QModelIndex index = m_expandedID ? m_todos->indexFor(*m_expandedID) : QModelIndex();
  if (m_expandedRow && (!index.isValid() || m_expandedRow->editor().todo.id != *m_expandedID)) {
    const QModelIndex old = m_todos->indexFor(m_expandedRow->editor().todo.id);
    TodoRow* row = m_expandedRow;
    m_expandedRow = nullptr;
    if (old.isValid())
      m_list->setIndexWidget(old, nullptr);  // deletes the row
    else
      row->deleteLater();
  }
  if (index.isValid()) {
    const TodoRecord& todo = m_todos->row(index.row());
    // Made at the first expansion and reused later, so a row that was collapsed comes back with
    // its draft. The row shares ownership of it.
    std::shared_ptr<TodoEditorState>& editor = m_editors[todo.id];
    if (!editor)
      editor = std::make_shared<TodoEditorState>(todo);
    if (!m_expandedRow) {
      auto* row = new TodoRow(m_model, editor, [this] { setExpandedID(std::nullopt); });
      m_expandedRow = row;
      // Its height follows its steps once their widgets are laid out.
      connect(row, &TodoRow::resized, this, [this] {
        // With the page as context the call is dropped if the page goes first. The row may be gone
        // by then as well, which relayoutExpandedRow checks.
        QTimer::singleShot(0, this, [this] { relayoutExpandedRow(); });
      });
      m_list->setIndexWidget(index, row);
      QTimer::singleShot(0, this, [this] { relayoutExpandedRow(); });
    } else if (editor->todo != todo) {
      m_expandedRow->setTodo(todo);
    } else {
      // An equal record does not mean the row has heard of it: libraryChanged updates the shared
      // editor without going through the widget. So the row is told in this case too.
      m_expandedRow->setTodo(editor->todo);
    }
  }
  // Needed even when no row is expanded now, because the row that just collapsed has to shrink
  // back to 30 pixels.
  m_list->doItemsLayout();
  m_list->viewport()->update();
}

// Runs from the event loop, after the row may have collapsed, hence the two checks. The widget is
// resized first, then the view is told that the size hint changed and lays its items out again.
void TodosPage::relayoutExpandedRow() {
  if (!m_expandedRow || !m_expandedID)
    return;
  m_expandedRow->adjustSize();
  const QModelIndex index = m_todos->indexFor(*m_expandedID);
  if (index.isValid())
    Q_EMIT m_list->itemDelegate()->sizeHintChanged(index);
  m_list->doItemsLayout();
}

void TodosPage::addTodo() {
  try {
    const TodoRecord todo = m_model.environment().engine->database()->createTodo(
        m_projectID, localized("新待办"), {}, {}, {}, {}, std::nullopt, {},
        QDateTime::currentDateTimeUtc());
    showExpanded(TodoStatusFilter::open, todo.id);
  } catch (const std::exception&) {
    m_model.setErrorMessage(localized("新建待办失败"));
  }
}

void TodosPage::toggleDone(const QString& todoID) {
  for (const TodoRecord& todo : m_todos->rows())
    if (todo.id == todoID) {
      storeTodoDone(m_model, todoID, todo.status != TodoStatus::done);
      // Leaves the loop at once, as the store call may lead to new rows replacing those being
      // walked.
      return;
    }
}

// Replaces the whole sidebar selection with this one meeting.
void TodosPage::openSourceMeeting(const QString& meetingID) {
  m_model.setSidebarSelections({SidebarItem::meeting(meetingID)});
}

} // namespace tov
