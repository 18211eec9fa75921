#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class ProgressRing;
class QLabel;
class QScrollArea;

// Form pieces shared by the sign-in pages.

// A text field with its label above and its validation message below (hidden while empty).
class FormField : public QWidget {
  Q_OBJECT

 public:
  FormField(const QString& label, QWidget* parent = nullptr);

  QLineEdit* edit() const { return _edit; }
  QString text() const { return _edit->text(); }
  void setText(const QString& text) { _edit->setText(text); }
  QString errorText() const;
  // Shows the validation message under the field; an empty text hides it. Editing the field
  // hides it too.
  void setErrorText(const QString& message);
  // Puts a "Material Icons" glyph at the start of the field.
  void setLeadingIcon(char16_t icon);

 private:
  QLineEdit* _edit;
  QLabel* _error;
};

// A filled button of the given height that shows a small progress ring instead of its text
// while busy. It is disabled while busy.
class BusyButton : public QPushButton {
  Q_OBJECT

 public:
  BusyButton(const QString& text, int height, QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool isBusy() const { return _busy; }
  QString label() const { return _label; }
  void setLabel(const QString& label);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString _label;
  bool _busy = false;
  ProgressRing* _ring;
};

// A text or outlined button in the theme's style.
QPushButton* makeButton(const QString& text, const char* variant, QWidget* parent = nullptr);

// A label in the theme's font and the given colour.
QLabel* makeLabel(const QString& text, int pixelSize, QRgb argb,
                  QFont::Weight weight = QFont::Normal, double letterSpacing = 0,
                  QWidget* parent = nullptr);

// Lets the page behind show through a scrolling area whose content is named "scrollContent".
void makeSeeThrough(QScrollArea* scroll);

// Wraps `column` so that it is centred, at most 420 wide, and scrolls when the window is short.
QWidget* centredScrollingColumn(QWidget* column, QWidget* parent = nullptr);
