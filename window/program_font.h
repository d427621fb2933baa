#pragma once

class QWidget;

// Sets the window's font: a narrow, metric-compatible sans face at the classic dialog size, so every
// caption and instruction text fits the window's fixed layout. Set on the window only: dialogs, message
// boxes and tooltips keep the desktop's font.
void UseProgramFont(QWidget& window);
