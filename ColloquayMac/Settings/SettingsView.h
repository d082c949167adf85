#pragma once

#include "TovCore/Support/StoredText.h"

#include <QWidget>

class QTabBar;
class QVBoxLayout;

namespace tov {

class AppModel;

// The settings window's content: a tab bar over the services, prompts, recording and
// export, and privacy panes (the prompts tab only when the catalog offers language models).
// Every pane is made once, with the view, and keeps its state while the view lives; only the
// current one shows, and the view takes its size, so the window fits each pane. Starts on
// the services tab. Main thread.
class SettingsView : public QWidget {
  Q_OBJECT
public:
  enum class Tab { services, prompts, recording, privacy };

  explicit SettingsView(AppModel& model, QWidget* parent = nullptr);
  ~SettingsView() override;

  [[nodiscard]] Tab tab() const { return m_tab; }
  [[nodiscard]] QTabBar* tabBar() const { return m_tabBar; }
  // None for a tab the view does not have.
  [[nodiscard]] QWidget* pane(Tab tab) const;

private:
  void addTab(Tab tab, QWidget* pane);
  void showTab(Tab tab);

  QTabBar* m_tabBar;
  QVBoxLayout* m_column;
  Tab m_tab = Tab::services;
  QList<std::pair<Tab, QWidget*>> m_panes;
};

template <>
struct StoredCases<SettingsView::Tab> {
  static constexpr std::array cases{StoredCase{SettingsView::Tab::services, u"services"},
                                    StoredCase{SettingsView::Tab::prompts, u"prompts"},
                                    StoredCase{SettingsView::Tab::recording, u"recording"},
                                    StoredCase{SettingsView::Tab::privacy, u"privacy"}};
};

} // namespace tov
