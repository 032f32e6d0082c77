#include "lightroom/jpeg_header.h"

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace brenvale::lightroom {

namespace {

const base::Error errNotJPEG = base::Error::New("not a JPEG");

constexpr size_t kChunk = 16 * 1024;

// libjpeg reports fatal errors through error_exit, which must not return: we jump back
// to readJPEGSize. Only plain C data lives between setjmp and the jump.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf escape;
};

void onError(j_common_ptr cinfo) {
  auto* mgr = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(mgr->escape, 1);
}

void quiet(j_common_ptr) {}

// A source that reads the descriptor in chunks, so only the header is ever read.
struct FdSource {
  jpeg_source_mgr pub;
  int fd;
  JOCTET buffer[kChunk];
};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FdSource*>(cinfo->src);
  ssize_t n;
  do {
    n = ::read(src->fd, src->buffer, kChunk);
  } while (n < 0 && errno == EINTR);
  // A header cut short is not a JPEG we take.
  if (n <= 0) cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<FdSource*>(cinfo->src);
  while (count > 0) {
    if (static_cast<size_t>(count) <= src->pub.bytes_in_buffer) {
      src->pub.next_input_byte += count;
      src->pub.bytes_in_buffer -= static_cast<size_t>(count);
      return;
    }
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    src->pub.bytes_in_buffer = 0;
    fillInput(cinfo);
  }
}

void termSource(j_decompress_ptr) {}

}  // namespace

base::Result<ImageSize> readJPEGSize(int fd) {
  // Everything libjpeg touches lives behind one pointer that never changes after
  // setjmp, so it is still valid when an error jumps back here.
  struct State {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    FdSource source;
  };
  auto state = std::make_unique<State>();
  jpeg_decompress_struct* cinfo = &state->cinfo;
  cinfo->err = jpeg_std_error(&state->err.pub);
  state->err.pub.error_exit = onError;
  state->err.pub.output_message = quiet;
  if (setjmp(state->err.escape)) {
    jpeg_destroy_decompress(&state->cinfo);
    return errNotJPEG;
  }
  jpeg_create_decompress(cinfo);
  FdSource* source = &state->source;
  source->fd = fd;
  source->pub.init_source = initSource;
  source->pub.fill_input_buffer = fillInput;
  source->pub.skip_input_data = skipInput;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = termSource;
  source->pub.bytes_in_buffer = 0;
  source->pub.next_input_byte = nullptr;
  cinfo->src = &source->pub;

  int rc = jpeg_read_header(cinfo, TRUE);
  ImageSize size;
  if (rc == JPEG_HEADER_OK) {
    size.Width = cinfo->image_width;
    size.Height = cinfo->image_height;
  }
  jpeg_destroy_decompress(cinfo);
  if (rc != JPEG_HEADER_OK) return errNotJPEG;
  return size;
}

}  // namespace brenvale::lightroom
