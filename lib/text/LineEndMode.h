// How converted text ends its lines.
#pragma once

namespace text {

enum class LineEndMode {
  CrLf,  ///< CR LF, a lone CR and a lone LF each become CR LF; the last line gets one too
  Lf,    ///< the same, with LF
  Keep,  ///< line ends are copied as found, and none is added at the end
};

}  // namespace text
