/** Where people write to delete their sign-up or ask for help; shown in the signup texts. */
export const supportEmail = "support@rulvo.invalid";
