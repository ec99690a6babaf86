import "@fontsource-variable/inter";
import "./styles/theme.css";
import "./styles/pages.css";

import { startPage } from "./app/start";

startPage();
