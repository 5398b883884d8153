// The sixteen inputs' colours, the same in the channel boxes, the legend
// and the traces.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace scope {

inline constexpr int kChannels = 16;

QColor channelColour(int channel);
// A small filled square of the channel's colour, for its check box.
QIcon channelSwatch(int channel);
inline QString channelName(int channel) { return QStringLiteral("ai%1").arg(channel); }

}  // namespace scope
