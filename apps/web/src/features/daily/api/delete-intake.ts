import { useQueryClient } from "@tanstack/react-query";
import { useWriteMutation } from "@/lib/react-query";
import { apiRequest } from "@/lib/api-client";
import { refreshIntakes } from "@/lib/api/create-intake";

export const deleteIntake = (intakeId: string) =>
  apiRequest<void>(`/api/v1/intakes/${encodeURIComponent(intakeId)}`, { method: "DELETE" });

export function useDeleteIntake(petId: string) {
  const queryClient = useQueryClient();
  return useWriteMutation({ mutationFn: deleteIntake, onSuccess: () => refreshIntakes(queryClient, petId) });
}
