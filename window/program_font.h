#pragma once

// Sets the application's default font: a narrow, metric-compatible sans face at the classic dialog size,
// so every caption and instruction text fits the window's fixed layout.
void UseProgramFont();
