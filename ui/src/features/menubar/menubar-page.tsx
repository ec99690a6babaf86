// The popover's page. Its site list and menu come with their own part; the frame binds the popover's shortcuts.
import { Logo } from "../../components/logo";
import { commands } from "../../bindings";
import { useShortcut } from "../../lib/shortcuts";

// Failures of these direct commands reach the window's unhandled-rejection logging.
const showMain = (to: string | null) => void commands.showMainWindow(to);

export function MenubarPage() {
  useShortcut("create", () => showMain("/?dialog=create"));
  useShortcut("openWindow", () => showMain(null));
  useShortcut("settings", () => showMain("/?dialog=settings"));
  useShortcut("quit", () => void commands.quitApp());
  return (
    <div className="menubar-page">
      <div className="menubar-header">
        <Logo size={18} />
        <span className="menubar-title">Rulvo</span>
      </div>
    </div>
  );
}
