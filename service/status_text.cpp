#include "service/status_text.h"

#include "text/size_text.h"
#include "text/text_helpers.h"

namespace kelvra {
namespace {

// Bytes as GiB with one decimal, "45.2 GiB", as the pages round them.
std::string GiBText(int64_t bytes) { return UnitSizeText(bytes, 30, "GiB"); }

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
