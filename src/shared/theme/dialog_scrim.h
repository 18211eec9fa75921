#pragma once

class QDialog;

// Dims the window under `dialog` while the dialog is up, so the question stands out from the page
// it blocks. The dimming goes when the dialog hides or is deleted.
void dimWindowBehind(QDialog* dialog);
