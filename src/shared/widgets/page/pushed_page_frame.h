#pragma once

class QWidget;

// Lays out a page pushed over the shell: its title `bar` on top and `content` scrolling below
// it, edge to edge. The page takes both widgets.
void framePushedPage(QWidget& page, QWidget* bar, QWidget* content);
