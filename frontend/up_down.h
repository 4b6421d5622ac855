// An up-down control: two arrows at the right end of a number field that
// step the field's text within a range; Up and Down in the field do the same.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class UpDown : public QWidget {
    Q_OBJECT
public:
    // Sits at the buddy's right end and narrows the buddy by its own width.
    UpDown(QLineEdit* buddy, int minimum, int maximum, int width, QWidget* parent);

    void step(int delta);
    // Names of the two arrows for screen readers.
    void setAccessibleNames(const QString& up, const QString& down);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void stepUp();
    void stepDown();

    QLineEdit* m_buddy;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_minimum;
    int m_maximum;
    int m_position;  // used while the field holds no number
};
