#include "ColloquayMac/Meeting/RenameMeetingSheet.h"

#include "ColloquayMac/Model/AppModel.h"
#include "ColloquayMac/Shell/ColloquayTheme.h"
#include "ColloquayMac/Shell/PlainText.h"
#include "ColloquayMac/Shell/SheetButtons.h"
#include "TovCore/Support/Localized.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tov {
namespace {

constexpr int fieldMinimumWidth = 320;

} // namespace

RenameMeetingSheet::RenameMeetingSheet(AppModel& model, RenameRequest request, QWidget* parent)
    : QDialog(parent), m_model(model), m_request(std::move(request)), m_title(new QLineEdit) {
  setObjectName(QStringLiteral("renameSheet"));
  setWindowTitle(localized("重命名会议"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  auto* headline = new QLabel(localized("重命名会议"));
  headline->setFont(ColloquayTheme::font(ColloquayTheme::TextStyle::headline));
  column->addWidget(headline);
  m_title->setObjectName(QStringLiteral("titleField"));
  m_title->setPlaceholderText(localized("会议名称"));
  m_title->setMinimumWidth(fieldMinimumWidth);
  // As the title shows everywhere else: a title with direction controls would read turned
  // around in the field, and what is saved is what the field shows.
  m_title->setText(shownText(m_request.currentTitle));
  column->addWidget(m_title);
  m_save = SheetButtons::add(*this, *column, localized("保存"), QStringLiteral("saveButton")).confirm;

  connect(m_save, &QPushButton::clicked, this, &RenameMeetingSheet::save);
  connect(m_title, &QLineEdit::textChanged, this, &RenameMeetingSheet::refresh);
  // With "保存" on, the dialog's default button takes Return; with it off, Return in the
  // field still asks the model, which refuses the blank title without a word.
  connect(m_title, &QLineEdit::returnPressed, this, [this] {
    if (!m_save->isEnabled())
      save();
  });
  refresh();
}

RenameMeetingSheet::~RenameMeetingSheet() = default;

void RenameMeetingSheet::save() {
  if (m_model.renameMeeting(m_request.id, m_title->text()))
    accept();
}

void RenameMeetingSheet::refresh() {
  m_save->setEnabled(!m_title->text().trimmed().isEmpty());
}

} // namespace tov
