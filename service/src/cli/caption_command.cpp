/*
 * Sends one image, base64-encoded, with a prompt to the local Ollama server and prints the trimmed
 * answer. The steps run from cheap to costly: the file, the server, the model list, then the
 * generation, and the first failure ends the command. Progress goes through console_print, and
 * only the caption is written to stdout.
 */
#include "cli/caption_command.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>

#include "integrations/ollama/client.h"
#include "integrations/ollama/model_names.h"
#include "integrations/ollama/port_discovery.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "utils/base64.h"
#include "utils/console.h"
#include "utils/files/file_io.h"

namespace tavrin::cli {

namespace ollama = integrations::ollama;

boost::asio::awaitable<Result<>> run_caption(const Caption& cmd) {
  const std::string input = cmd.input.string();
  utils::console_print(fmt::format("Captioning: {}\nModel: {}\nPrompt: {}\n", input, cmd.model, cmd.prompt));

  struct stat st {};
  // Any failure of stat ends here, before the server is contacted.
  if (::stat(cmd.input.c_str(), &st) != 0) co_return fail("Input file not found: " + input);
  // The lambda may capture by reference because the call hands back the finished result.
  auto bytes = utils::run_blocking([&] { return utils::file_io::read_text(cmd.input); });
  if (!bytes) co_return fail(std::move(bytes.error()).context("Failed to read image file"));
  const std::string image = utils::base64_encode(*bytes);
  utils::console_print(fmt::format("Image size: {} bytes\n", bytes->size()));

  // Finding the server's port probes sockets.
  const std::string base = utils::run_blocking([] { return ollama::ollama_base_url(); });
  auto client = ollama::ollama_client_new(base);
  if (!co_await ollama::ollama_is_available(*client))
    co_return fail(fmt::format(
        "Ollama is not reachable on {}. Start the app first or run the bundled Ollama manually.", base));

  auto models = co_await ollama::ollama_list_models(*client);
  if (!models) co_return fail(std::move(models.error()).context("Failed to list Ollama models"));
  // Checked first so that a missing model yields the list and a pull command instead of a failed
  // generation.
  if (!ollama::model_is_listed(*models, cmd.model)) {
    utils::console_print(fmt::format("Available models: {}\n", *models));
    co_return fail(
        fmt::format("Model '{0}' not found. Pull it first with: curl {1}/api/pull -d '{{\"name\": \"{0}\"}}'",
                    cmd.model, base));
  }

  utils::console_print("Generating caption...\n\n");
  auto answer = co_await ollama::ollama_generate(*client, cmd.model, cmd.prompt, image);
  if (!answer) co_return fail(std::move(answer.error()).context("Failed to generate caption"));
  // Exactly one line end remains: " A cat.\n\n" becomes "A cat.\n".
  const std::string caption = std::string(text::trim(*answer)) + "\n";
  // stdout is buffered, so a full disk may show only at the flush.
  if (std::fwrite(caption.data(), 1, caption.size(), stdout) != caption.size() || std::fflush(stdout) != 0)
    co_return fail("Failed to write the caption to standard output");
  co_return Result<>{};
}

}  // namespace tavrin::cli
