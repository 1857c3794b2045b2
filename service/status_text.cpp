#include "service/status_text.h"

#include <cmath>
#include <cstdio>

#include "text/text_helpers.h"

namespace kelvra {
namespace {

constexpr double kBytesPerGiB = 1024.0 * 1024.0 * 1024.0;

// Bytes as GiB with one decimal, "45.2 GiB"; the decimal point is always a
// full stop, whatever the locale.
std::string GiBText(int64_t bytes) {
  const long long tenths = std::llround(static_cast<double>(bytes) / kBytesPerGiB * 10.0);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%lld.%lld GiB", tenths < 0 ? "-" : "",
                std::llabs(tenths) / 10, std::llabs(tenths) % 10);
  return buffer;
}

void AddAlert(const AlertOutlook& alert, std::string* text) {
  if (alert.On && alert.Holds) *text += "; alert: " + CleanText(alert.Text);
}

}  // namespace

std::string ServiceStatusText(const PassOutcome& outcome, TDateTime next_check) {
  const PassFigures& figures = outcome.Figures;
  std::string text;
  if (figures.Drive.empty()) {
    text = "No drive to check";
  } else if (figures.Total < 0 || figures.Free < 0 || figures.TotalNow < 0) {
    text = "Drive " + CleanText(figures.Drive) + ": not measured";
  } else {
    text = "Drive " + CleanText(figures.Drive) + ": " + GiBText(figures.Used) + " of " +
           GiBText(figures.TotalNow) + " used (" + std::to_string(figures.Percent) + "%)";
  }
  text += "; next check at " + FormatDateTime("hh:nn:ss", next_check);
  AddAlert(outcome.Outlook.Usage, &text);
  AddAlert(outcome.Outlook.FillAlert, &text);
  AddAlert(outcome.Outlook.HourlyAlert, &text);
  return text;
}

}  // namespace kelvra
