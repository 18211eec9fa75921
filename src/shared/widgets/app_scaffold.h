#pragma once

#include <QWidget>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

// The plain page frame of the sign-in pages: a title bar with an optional leading button above
// the body, which gets an inner margin of 24 on every side.
class AppScaffold : public QWidget {
  Q_OBJECT

 public:
  explicit AppScaffold(const QString& title, QWidget* parent = nullptr);

  QString title() const;
  void setTitle(const QString& title);
  // Takes the body; a previous body is deleted.
  void setBody(QWidget* body);
  QWidget* body() const { return _body; }
  // Takes the leading button shown before the title; nullptr removes it.
  void setLeading(QWidget* leading);

 private:
  QHBoxLayout* _bar;
  QLabel* _title;
  QVBoxLayout* _bodyLayout;
  QWidget* _leading = nullptr;
  QWidget* _body = nullptr;
};
