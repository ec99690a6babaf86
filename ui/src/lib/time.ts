// Time and count texts shared by the screens.
import { format, formatDistanceStrict } from "date-fns";

/** Distance from now in words: "5 minutes ago", "in 2 hours"; the unit is chosen before the count is rounded. */
export function relativeTime(timestamp: string, now: Date | number = Date.now()): string {
  return formatDistanceStrict(new Date(timestamp), now, { addSuffix: true, roundingMethod: "round" });
}

/** Local time of day, "HH:mm". */
export function clockTime(timestamp: string): string {
  return format(new Date(timestamp), "HH:mm");
}

/** Local date as month and day, "Jan 5". */
export function shortDate(timestamp: string): string {
  return format(new Date(timestamp), "MMM d");
}

export function plural(count: number, word: string, pluralForm = `${word}s`): string {
  return `${count} ${count === 1 ? word : pluralForm}`;
}
