// Which of its six faces the update banner shows, first match wins.

export type InstallState = { running: boolean; failed: boolean };

export type BannerState = "installing" | "downloading" | "failed" | "dismissed" | "ready" | "available";

export function bannerState(
  install: InstallState,
  offer: { downloaded: boolean; dismissed: boolean; percent: number | undefined },
): BannerState {
  if (install.running) return offer.downloaded || offer.percent === 100 ? "installing" : "downloading";
  if (install.failed) return "failed";
  if (offer.dismissed) return "dismissed";
  return offer.downloaded ? "ready" : "available";
}
