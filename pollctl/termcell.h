// One status cell of the monitor's grid: a clickable label that paints its own text and
// background colours, so a poll that recolours a cell costs a repaint request and no
// palette rebuild.
#pragma once

#include "platform/widgets.h"

#include <cstdint>

namespace pollctl {

class TermCell : public platform::ClickLabel {
    Q_OBJECT
public:
    TermCell(int index, QWidget *parent);
    int index() const { return index_; }
    uint32_t textColour() const { return text_; }
    uint32_t backColour() const { return back_; }
    void setTextColour(uint32_t colour);
    void setBackColour(uint32_t colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int index_;
    uint32_t text_;
    uint32_t back_;
};

} // namespace pollctl
