#pragma once

#include <QWidget>

namespace tov {

// The two statements on where the user's data stays and what goes to the services the user
// chose, each beside a shield symbol, wrapping as needed.
class PrivacyBulletList : public QWidget {
  Q_OBJECT
public:
  explicit PrivacyBulletList(QWidget* parent = nullptr);
  ~PrivacyBulletList() override;
};

} // namespace tov
