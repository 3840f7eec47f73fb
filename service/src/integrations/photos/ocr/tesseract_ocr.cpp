#include "integrations/photos/ocr/tesseract_ocr.h"

#include <fmt/core.h>
#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

#include "integrations/photos/access_view.h"
#include "integrations/photos/fixture_photos.h"
#include "services/config_service.h"
#include "services/vault_layout/identity_folder.h"
#include "utils/async/runtime.h"

namespace tavrin::integrations::photos {
namespace asio = boost::asio;

namespace {

// Whether recognition succeeded, and its text or error text.
using Outcome = asio::experimental::concurrent_channel<void(boost::system::error_code, bool, std::string)>;

std::string not_read_error(const std::string& uuid) {
  return fmt::format(
      "no OCR engine on {} — {} was NOT read and stays pending, which is not the same as having no "
      "text in it",
      kPlatformWord, uuid);
}

}  // namespace

Result<std::string> tesseract_recognize(std::string_view image) {
  // Tesseract's OpenMP workers spin while they wait; on a busy machine several of them make one
  // small picture take many times longer. One thread is plenty for a photo.
  omp_set_num_threads(1);
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
    return fail("Tesseract OCR failed: the eng language data could not be loaded");
  // Photos hold dark text on light ground far more often than not; a second, inverted pass
  // doubles the work for little gain.
  api.SetVariable("tessedit_do_invert", "0");
  Pix* pix = pixReadMem(reinterpret_cast<const l_uint8*>(image.data()), image.size());
  if (!pix) {
    api.End();
    return fail("Tesseract OCR failed: could not read the image");
  }
  api.SetImage(pix);
  std::unique_ptr<char[]> text(api.GetUTF8Text());
  pixDestroy(&pix);
  api.End();
  if (!text) return fail("Tesseract OCR failed: recognition gave no result");
  return std::string(text.get());
}

asio::awaitable<Result<OcrReading>> ocr_recognize_fixture(std::optional<std::filesystem::path> demo_root,
                                                          std::string identity_id, std::string photo_uuid,
                                                          std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  if (!demo_root) co_return fail(not_read_error(photo_uuid));
  auto image = photo_fixture_image_path_for_uuid(*demo_root, identity_id, photo_uuid);
  if (!image) co_return fail(not_read_error(photo_uuid));

  auto executor = co_await asio::this_coro::executor;
  auto outcome = std::make_shared<Outcome>(executor, 1);
  // A run that outlives the limit finishes on its own; its answer goes nowhere.
  asio::post(utils::blocking_pool(), [outcome, root = *demo_root, path = *image] {
    Result<std::string> text;
    try {
      // Read here, through no link, so the library never opens a name of the dataset's.
      if (auto bytes = read_fixture_image_file(root, path))
        text = tesseract_recognize(*bytes);
      else
        text = fail(std::move(bytes.error()).context("Tesseract OCR failed: could not read the image"));
    } catch (const std::exception& e) {
      text = fail(fmt::format("the Tesseract OCR helper panicked: {}", e.what()));
    }
    if (text)
      outcome->try_send(boost::system::error_code{}, true, std::move(*text));
    else
      outcome->try_send(boost::system::error_code{}, false, text.error().to_string());
  });
  asio::steady_timer timer(executor, limit);
  auto first = co_await (outcome->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                         timer.async_wait(asio::use_awaitable));
  if (first.index() == 1)
    co_return fail(ErrorKind::timed_out,
                   fmt::format("Tesseract OCR timed out after {}s; the file was NOT read and stays pending",
                               std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  auto [ec, ok, text] = std::get<0>(std::move(first));
  if (ec) co_return fail(fmt::format("the Tesseract OCR helper panicked: {}", ec.message()));
  if (!ok) co_return fail(std::move(text));
  co_return OcrReading{std::move(text), std::nullopt};
}

asio::awaitable<Result<OcrReading>> ocr_recognize(std::string photo_uuid) {
  std::optional<std::filesystem::path> root;
  std::string id;
  if (auto demo = services::active_demo_dataset()) {
    root = demo->root;
    id = demo->identity_id;
  }
  co_return co_await ocr_recognize_fixture(std::move(root), std::move(id), std::move(photo_uuid));
}

}  // namespace tavrin::integrations::photos
