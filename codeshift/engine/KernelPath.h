// The fused block kernels as the stream transcoder's fast paths.
#pragma once

#include "codeshift/engine/StreamTranscoder.h"

#include <memory>

namespace codeshift {

/// A path through the platform's block kernels for this pair of pages, or nullptr when the
/// pair has none: a single-byte page to or from a Unicode form, Unicode to Unicode, and any
/// other legacy page to Unicode (decoded by ICU, then normalised and encoded by a kernel).
std::unique_ptr<StreamTranscoder::Path> MakeKernelPath(unsigned source, unsigned target,
                                                       text::LineEndMode lineEnds = text::LineEndMode::CrLf);

}  // namespace codeshift
