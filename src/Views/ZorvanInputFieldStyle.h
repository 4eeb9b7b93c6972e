#pragma once

class QLineEdit;
class QTextEdit;
class QPlainTextEdit;

// The framed look of text and password fields: body font, padded 12 by 8,
// a 12-radius fill in the secondary surface colour and a one-point outline.
// Focus handling and submit actions of the field stay as they are.
void zorvanInputFieldStyle(QLineEdit *field);
void zorvanInputFieldStyle(QTextEdit *editor);
void zorvanInputFieldStyle(QPlainTextEdit *editor);
