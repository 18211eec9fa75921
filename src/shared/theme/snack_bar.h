#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QWidget;

// Shows a short notice at the bottom of the host's window for the duration, replacing a notice
// the window already shows. The notice goes away by itself and with the window.
void showSnackBar(QWidget* host, const QString& message,
                  std::chrono::milliseconds duration = std::chrono::milliseconds(4000));

// A text button at the end of a notice; pressing it runs `run` and closes the notice.
struct SnackBarAction {
  QString label;
  std::function<void()> run;
};
void showSnackBar(QWidget* host, const QString& message, std::chrono::milliseconds duration,
                  SnackBarAction action);
