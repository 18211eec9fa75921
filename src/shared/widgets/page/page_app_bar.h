#pragma once

#include <QWidget>

#include <functional>

class IconButton;
class QHBoxLayout;
class QLabel;

// The title bar of the pages pushed over the shell: a back arrow, the title and, on the right,
// the page's actions.
class PageAppBar : public QWidget {
  Q_OBJECT

 public:
  PageAppBar(const QString& title, std::function<void()> onBack, QWidget* parent = nullptr);

  QString title() const;
  // Takes an action widget and places it after the earlier ones.
  void addAction(QWidget* action);

 private:
  IconButton* _back;
  QLabel* _title;
  QHBoxLayout* _layout;
};
