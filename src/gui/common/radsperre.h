#pragma once

class QComboBox;

// For a combo box that stores its choice at once: a wheel turned while the pointer only passes
// over the box must not change it. Without the focus the box ignores the wheel, and the wheel
// no longer gives it the focus.
void NurMitFokusRad(QComboBox* box);
