#pragma once

#include "TovStore/Records/HotwordRecord.h"

#include <QList>
#include <QWidget>

class QMenu;

namespace tov {

// The hotwords of one category on the vocabulary page: the category's name over a wrapping
// row of chips, one per hotword. A chip's context menu offers the scope change ("改为仅本
// 项目" for a global hotword, "设为通用" for a project one) and "删除"; the row reports the
// choice and writes nothing. Main thread.
class HotwordGroupRow : public QWidget {
  Q_OBJECT
public:
  HotwordGroupRow(HotwordCategory category, const QList<HotwordRecord>& hotwords,
                  QWidget* parent = nullptr);
  ~HotwordGroupRow() override;

  [[nodiscard]] HotwordCategory category() const { return m_category; }
  [[nodiscard]] const QList<HotwordRecord>& hotwords() const { return m_hotwords; }
  // The chip's context menu, made anew (the caller owns it); none for a hotword not here.
  [[nodiscard]] QMenu* menuFor(const QString& hotwordID, QWidget* parent = nullptr);

Q_SIGNALS:
  void scopeChangeRequested(const tov::HotwordRecord& hotword);
  void deleteRequested(const tov::HotwordRecord& hotword);

private:
  HotwordCategory m_category;
  QList<HotwordRecord> m_hotwords;
};

} // namespace tov
