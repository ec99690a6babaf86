// The bridge module's exports that the generated bindings import, as the front end's bridge promises them.
export type UnlistenFn = () => void;
export type BridgeEvent<T> = { event: string; payload: T };
export declare function invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;
export declare function listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<UnlistenFn>;
