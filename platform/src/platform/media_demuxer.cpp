#include "platform/media_demuxer.h"

namespace tavrin::platform {
namespace {

bool at(std::string_view head, std::size_t offset, std::string_view magic) {
  return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
}

unsigned char byte(std::string_view head, std::size_t i) {
  return static_cast<unsigned char>(head[i]);
}

}  // namespace

std::optional<std::string_view> single_file_demuxer(std::string_view head) {
  // ISO base media: a box size, then its type. Old QuickTime files may start with other boxes.
  for (std::string_view box : {"ftyp", "moov", "mdat", "wide", "free", "skip"})
    if (at(head, 4, box)) return "mov";
  if (at(head, 0, "\x1A\x45\xDF\xA3")) return "matroska";
  if ((at(head, 0, "RIFF") || at(head, 0, "RF64")) && at(head, 8, "WAVE")) return "wav";
  if (at(head, 0, "RIFF") && at(head, 8, "AVI ")) return "avi";
  if (at(head, 0, "OggS")) return "ogg";
  if (at(head, 0, "fLaC")) return "flac";
  if (at(head, 0, "caff")) return "caf";
  if (at(head, 0, "FORM") && (at(head, 8, "AIFF") || at(head, 8, "AIFC"))) return "aiff";
  if (at(head, 0, "#!AMR")) return "amr";
  if (at(head, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11")) return "asf";
  if (at(head, 0, "FLV\x01")) return "flv";
  if (at(head, 0, "ID3")) return "mp3";
  if (head.size() >= 2 && byte(head, 0) == 0xFF) {
    const unsigned char b = byte(head, 1);
    // ADTS (AAC): sync, layer 00. MPEG audio: sync, a layer other than the reserved 00.
    if ((b & 0xF6) == 0xF0) return "aac";
    if ((b & 0xE0) == 0xE0 && (b & 0x06) != 0) return "mp3";
  }
  // MPEG transport stream: a sync byte every 188 bytes.
  if (head.size() > 376 && byte(head, 0) == 0x47 && byte(head, 188) == 0x47 && byte(head, 376) == 0x47)
    return "mpegts";
  return std::nullopt;
}

std::vector<std::string> ffmpeg_single_file_input(std::string_view demuxer, std::string_view path) {
  return {"-protocol_whitelist", "file", "-f", std::string(demuxer), "-i", "file:" + std::string(path)};
}

}  // namespace tavrin::platform
