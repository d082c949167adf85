#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tov {
namespace Icons {
enum class Symbol;
}

// The title block of an onboarding step: a large symbol in the accent colour, the title in
// the serif heading font, and an optional wrapping subtitle in the secondary colour.
class OnboardingHeader : public QWidget {
  Q_OBJECT
public:
  OnboardingHeader(Icons::Symbol symbol, const QString& title,
                   const std::optional<QString>& subtitle, QWidget* parent = nullptr);
  ~OnboardingHeader() override;

  [[nodiscard]] QLabel* titleLabel() const { return m_title; }
  // None without a subtitle.
  [[nodiscard]] QLabel* subtitleLabel() const { return m_subtitle; }
  void setSubtitle(const QString& subtitle);
  // The symbol is decoration: a step short of room shows the header without it.
  void setSymbolShown(bool shown);
  [[nodiscard]] bool isSymbolShown() const;

private:
  QLabel* m_image;
  QLabel* m_title;
  QLabel* m_subtitle = nullptr;
};

} // namespace tov
