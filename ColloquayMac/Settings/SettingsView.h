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
// current one shows, filling the view. The view keeps one size for every tab, that of the
// largest pane where the screen has the room, so that neither the window nor its tab bar
// moves from tab to tab. Starts on the services tab. Main thread.
class SettingsView : public QWidget {
  Q_OBJECT
public:
  enum class Tab { services, prompts, recording, privacy };

  explicit SettingsView(AppModel& model, QWidget* parent = nullptr);
  ~SettingsView() override;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

  [[nodiscard]] Tab tab() const { return m_tab; }
  [[nodiscard]] QTabBar* tabBar() const { return m_tabBar; }
  // None for a tab the view does not have.
  [[nodiscard]] QWidget* pane(Tab tab) const;

protected:
  void showEvent(QShowEvent* event) override;

private:
  static constexpr int barTopMargin = 6;

  void addTab(Tab tab, QWidget* pane);
  void showTab(Tab tab);

  QTabBar* m_tabBar;
  QVBoxLayout* m_column;
  Tab m_tab = Tab::services;
  QList<std::pair<Tab, QWidget*>> m_panes;
  QSize m_paneSizes;  // the largest of the sizes the panes are laid out for
};

template <>
struct StoredCases<SettingsView::Tab> {
  static constexpr std::array cases{StoredCase{SettingsView::Tab::services, u"services"},
                                    StoredCase{SettingsView::Tab::prompts, u"prompts"},
                                    StoredCase{SettingsView::Tab::recording, u"recording"},
                                    StoredCase{SettingsView::Tab::privacy, u"privacy"}};
};

} // namespace tov
